#pragma once
// What the live view's server shows a browser to prove who it is: a certificate and its
// private key. Either the user's own (PEM files, RSA or EC), or the program's own: a
// self-signed one made with OpenSSL's library on first use and kept with its key in the
// user's configuration folder, so that its fingerprint, which a witness may have checked
// once, stays the same from one run to the next.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

namespace qx::share {

struct ServerIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

// The user's certificate and key. Nothing, and `error` says why in plain words, when a file
// cannot be read, is no PEM certificate or unencrypted RSA or EC key, or when the key does
// not belong to the certificate.
std::optional<ServerIdentity> LoadServerIdentity(const QString& certificateFile, const QString& keyFile,
                                                 QString* error);

// The program's own identity, kept in `folder` (made when missing): read back when it is
// there, whole and not about to expire, made afresh otherwise. The key file is readable by
// its owner only. Nothing, and `error`, when the folder cannot hold them.
std::optional<ServerIdentity> OwnServerIdentity(const QString& folder, QString* error);

// Where the program keeps its own identity: the user's configuration folder for it.
QString OwnIdentityFolder();

// The certificate's SHA-256 fingerprint as people compare them: "AB:CD:...".
QString Fingerprint(const QSslCertificate& certificate);

}  // namespace qx::share
