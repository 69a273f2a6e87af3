/*
 * Gets the TLS certificate and key for the live view's server, either from the user's two PEM
 * files or from the program's own pair in its config folder. Both paths end in IdentityFromPem. It
 * parses both with OpenSSL, checks that the key is RSA or EC and belongs to the certificate, and
 * re-encodes both as PEM for Qt. The program's own pair is reused while it parses and ends more
 * than kRenewWithinDays from now. Otherwise a new P-256 pair is made, written key first, and
 * parsed again. Fingerprint gives the SHA-256 digest shown to the user.
 */
#include "share/server_identity.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qx::share {

namespace {

const char kOwnCertificateName[] = "live-view-certificate.pem";
const char kOwnKeyName[] = "live-view-key.pem";
constexpr long kOwnValidityDays = 3650;
// A certificate that ends within this many days is made again rather than served.
constexpr int kRenewWithinDays = 30;

// These deleters let unique_ptr free each OpenSSL object on every return path.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BignumFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BignumPtr = std::unique_ptr<BIGNUM, BignumFree>;

// Makes a read-only memory BIO over the bytes, so the array must outlive the BIO; each caller here
// keeps both within one function.
BioPtr ReadBio(const QByteArray& bytes) { return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))); }

QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The QByteArray copies the BIO's data, so the result stays valid after the BIO is freed.
  return QByteArray(data, static_cast<qsizetype>(size));
}

X509Ptr ParseCertificate(const QByteArray& pem) {
  BioPtr bio = ReadBio(pem);
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// An encrypted key would ask for a pass phrase on the terminal; the callback refuses.
int NoPassphrase(char*, int, int, void*) { return -1; }

PkeyPtr ParsePrivateKey(const QByteArray& pem) {
  BioPtr bio = ReadBio(pem);
  // With this callback, an encrypted key fails to parse and comes back null instead of prompting
  // for a pass phrase.
  return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
}

std::optional<QSsl::KeyAlgorithm> QtAlgorithm(EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return QSsl::Rsa;
    case EVP_PKEY_EC:
      return QSsl::Ec;
    default:
      return std::nullopt;
  }
}

// Unencrypted PKCS#8 PEM of `key`: the form Qt reads for either algorithm.
QByteArray PrivateKeyPem(EVP_PKEY* key) {
  BioPtr out(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted. An empty result means the write failed,
  // and Qt then makes a null key from it.
  if (!PEM_write_bio_PKCS8PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) return {};
  return BioBytes(out.get());
}

QByteArray CertificatePem(X509* certificate) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(out.get(), certificate)) return {};
  return BioBytes(out.get());
}

// The pair as Qt's TLS needs it, or nothing (and why) when it is no usable pair.
std::optional<ServerIdentity> IdentityFromPem(const QByteArray& certificatePem, const QByteArray& keyPem,
                                              QString* error) {
  X509Ptr certificate = ParseCertificate(certificatePem);
  if (!certificate) {
    *error = QStringLiteral("it holds no PEM certificate");
    return std::nullopt;
  }
  PkeyPtr key = ParsePrivateKey(keyPem);
  if (!key) {
    *error = QStringLiteral("the key file holds no unencrypted PEM private key");
    return std::nullopt;
  }
  const std::optional<QSsl::KeyAlgorithm> algorithm = QtAlgorithm(key.get());
  if (!algorithm) {
    *error = QStringLiteral("the key is neither RSA nor EC");
    return std::nullopt;
  }
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    *error = QStringLiteral("the key does not belong to the certificate");
    return std::nullopt;
  }
  // Both are re-encoded from OpenSSL's parse, so Qt always reads a PEM certificate and a PKCS#8
  // key.
  ServerIdentity identity{QSslCertificate(CertificatePem(certificate.get()), QSsl::Pem),
                          QSslKey(PrivateKeyPem(key.get()), *algorithm, QSsl::Pem, QSsl::PrivateKey)};
  // Qt may still refuse what OpenSSL accepted; a null certificate or key ends the attempt here.
  if (identity.certificate.isNull() || identity.key.isNull()) {
    *error = QStringLiteral("the TLS library cannot use them");
    return std::nullopt;
  }
  return identity;
}

bool ReadWhole(const QString& path, QByteArray* bytes, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  *bytes = file.readAll();
  return true;
}

bool AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both subject and issuer, since it is self-signed.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool SetRandomSerial(X509* certificate) {
  BignumPtr serial(BN_new());
  // 127 bits: positive and at most 16 bytes, as certificate serials must be.
  if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) return false;
  return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// A fresh EC P-256 key and a self-signed certificate for it, as PEM.
bool MakeSelfSigned(QByteArray* certificatePem, QByteArray* keyPem) {
  PkeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr certificate(X509_new());
  if (!key || !certificate) return false;
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Version value 2 means an X.509 v3 certificate, which the extensions need. The chain of &&
  // stops at the first failing step.
  const bool made =
      X509_set_version(certificate.get(), 2) && SetRandomSerial(certificate.get()) &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600) &&
      X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kOwnValidityDays, 0, nullptr) &&
      X509_set_pubkey(certificate.get(), key.get()) &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("QX4470 live view"), -1, -1, 0) &&
      X509_set_issuer_name(certificate.get(), name) &&
      AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature") &&
      AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
      AddExtension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
  if (!made) return false;
  *certificatePem = CertificatePem(certificate.get());
  *keyPem = PrivateKeyPem(key.get());
  return !certificatePem->isEmpty() && !keyPem->isEmpty();
}

// Writes `bytes` to `path` through a file beside it that is renamed over it, so a reader
// never finds half a key; the file has `mode` from its creation on.
bool WriteAtomically(const QString& path, const QByteArray& bytes, mode_t mode, QString* error) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temporary = target + ".new";
  // O_NOFOLLOW refuses a symbolic link at the temporary path, and O_TRUNC empties a file left over
  // from an earlier failed write.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  // fchmod applies the mode even where the umask narrowed it at open, or where the file already
  // existed with another mode.
  bool ok = fd >= 0 && ::fchmod(fd, mode) == 0;
  // A short write is continued from where it stopped; a zero or failed write ends the loop.
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    ok = n > 0;
    done += n > 0 ? n : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  // The descriptor is closed even after a failure, and a failing close also clears ok.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  // The rename replaces the target in one step, and runs only once the bytes are synced.
  ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
  // On any failure the temporary file is removed, and the target keeps its old contents.
  if (!ok) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno)));
    ::unlink(temporary.constData());
  }
  return ok;
}

bool FreshEnough(const QSslCertificate& certificate) {
  // A certificate that ends within 30 days from now is not fresh enough. A ten-year certificate is
  // therefore remade about thirty days before it ends.
  return certificate.expiryDate() > QDateTime::currentDateTimeUtc().addDays(kRenewWithinDays);
}

}  // namespace

std::optional<ServerIdentity> LoadServerIdentity(const QString& certificateFile, const QString& keyFile,
                                                 QString* error) {
  QByteArray certificatePem;
  QByteArray keyPem;
  // The key file is read only if the certificate file was, and a read failure's text names the
  // file.
  if (!ReadWhole(certificateFile, &certificatePem, error) || !ReadWhole(keyFile, &keyPem, error))
    return std::nullopt;
  QString why;
  std::optional<ServerIdentity> identity = IdentityFromPem(certificatePem, keyPem, &why);
  if (!identity) *error = QStringLiteral("cannot use %1 with %2: %3").arg(certificateFile, keyFile, why);
  return identity;
}

std::optional<ServerIdentity> OwnServerIdentity(const QString& folder, QString* error) {
  const QDir dir(folder);
  const QString certificatePath = dir.filePath(QLatin1String(kOwnCertificateName));
  const QString keyPath = dir.filePath(QLatin1String(kOwnKeyName));
  QByteArray certificatePem;
  QByteArray keyPem;
  QString ignored;
  // Any failure here, including a missing key beside an existing certificate, is ignored and leads
  // to a new pair.
  if (QFileInfo::exists(certificatePath) && ReadWhole(certificatePath, &certificatePem, &ignored) &&
      ReadWhole(keyPath, &keyPem, &ignored)) {
    std::optional<ServerIdentity> kept = IdentityFromPem(certificatePem, keyPem, &ignored);
    if (kept && FreshEnough(kept->certificate)) return kept;
  }
  if (!QDir().mkpath(folder)) {
    *error = QStringLiteral("cannot make the folder %1 for the live view's certificate").arg(folder);
    return std::nullopt;
  }
  if (!MakeSelfSigned(&certificatePem, &keyPem)) {
    *error = QStringLiteral("cannot make a certificate for the live view (OpenSSL failed)");
    return std::nullopt;
  }
  // The key first: a certificate on disk always has its key beside it.
  if (!WriteAtomically(keyPath, keyPem, S_IRUSR | S_IWUSR, error) ||
      !WriteAtomically(certificatePath, certificatePem, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, error))
    return std::nullopt;
  QString why;
  // The new pair goes through the same parse as a kept pair, so Qt gets the same form either way.
  std::optional<ServerIdentity> made = IdentityFromPem(certificatePem, keyPem, &why);
  if (!made) *error = QStringLiteral("the certificate made for the live view cannot be used: %1").arg(why);
  return made;
}

QString OwnIdentityFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation); }

QString Fingerprint(const QSslCertificate& certificate) {
  // Each digest byte becomes two upper-case hex digits, joined by colons: 95 characters for
  // SHA-256's 32 bytes.
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

}  // namespace qx::share
