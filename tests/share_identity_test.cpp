// The live view's certificate: the program's own is made once and kept (same fingerprint,
// key readable by its owner only), made again when its files are spoiled; the user's own
// PEM files are taken in RSA and EC and refused in plain words when they cannot serve.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "share/server_identity.h"

namespace {

using qx::share::Fingerprint;
using qx::share::LoadServerIdentity;
using qx::share::OwnServerIdentity;
using qx::share::ServerIdentity;

// Checks the live view's server identity. OwnServerIdentity must create a certificate and key in a
// folder, give back the same pair on later calls, and replace either file when it is spoiled. A
// folder that cannot be created must fail with an error naming the blocking path.
// LoadServerIdentity must accept RSA and EC PEM pairs and refuse each unusable pair with a plain
// message. Write, ReadAll, Pem and MakePair build the PEM fixtures with OpenSSL; MakePair's output
// feeds Write, and ReadAll reads files back for comparison.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes);
  return path;
}

// An unreadable file gives an empty array rather than an error.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A PEM pair as a user might bring it, made with the library the test links.
struct PemPair {
  QByteArray certificate;
  QByteArray key;
  // The same key as PKCS#8, encrypted under a passphrase, which the loader must refuse like a key
  // that is not there.
  QByteArray encryptedKey;
};

// The writer fills a memory BIO, and its buffer is copied into the QByteArray before BIO_free
// releases it. A writer that returns 0 gives an empty array.
QByteArray Pem(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  QByteArray bytes;
  if (write(bio)) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    bytes = QByteArray(data, size);
  }
  BIO_free(bio);
  return bytes;
}

// Takes ownership of `key` and frees it, so the caller must not use the key afterwards. The
// certificate is self-signed, because the issuer is set to the subject. Version value 2 means
// X.509 v3. It is valid for one year from now and signed with SHA-256.
PemPair MakePair(EVP_PKEY* key) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("witness.example"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  PemPair pair;
  pair.certificate = Pem([x](BIO* bio) { return PEM_write_bio_X509(bio, x); });
  pair.key = Pem([key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
  pair.encryptedKey = Pem([key](BIO* bio) {
    return PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_128_cbc(), const_cast<char*>("secret"), 6, nullptr, nullptr);
  });
  X509_free(x);
  EVP_PKEY_free(key);
  return pair;
}

TEST(OwnIdentity, IsMadeOnceAndKeptWithAPrivateKeyFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("config/qx4470"));
  QString error;
  const std::optional<ServerIdentity> first = OwnServerIdentity(folder, &error);
  ASSERT_TRUE(first) << error.toStdString();
  const QString fingerprint = Fingerprint(first->certificate);
  // 31 groups of "XX:" plus a last "XX" make 32 uppercase hex bytes, the length of a SHA-256
  // digest.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$")).match(fingerprint).hasMatch())
      << fingerprint.toStdString();

  struct stat key {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/live-view-key.pem")).constData(), &key), 0);
  // Only the permission bits are compared: read and write for the owner, and nothing for group or
  // others.
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  // A second call must reuse the files, so both the fingerprint and the key's PEM stay the same.
  const std::optional<ServerIdentity> again = OwnServerIdentity(folder, &error);
  ASSERT_TRUE(again) << error.toStdString();
  EXPECT_EQ(Fingerprint(again->certificate), fingerprint);
  EXPECT_EQ(again->key.toPem(), first->key.toPem());
}

// A spoiled file is no reason to stop sharing: a new identity takes the old one's place.
TEST(OwnIdentity, SpoiledFilesAreMadeAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString error;
  const std::optional<ServerIdentity> first = OwnServerIdentity(dir.path(), &error);
  ASSERT_TRUE(first) << error.toStdString();
  for (const char* spoiled : {"live-view-key.pem", "live-view-certificate.pem"}) {
    SCOPED_TRACE(spoiled);
    // Read again on each pass, because the previous pass replaced the identity.
    const QString before = Fingerprint(OwnServerIdentity(dir.path(), &error)->certificate);
    Write(dir, spoiled, "-----BEGIN nonsense-----\n");
    const std::optional<ServerIdentity> made = OwnServerIdentity(dir.path(), &error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_NE(Fingerprint(made->certificate), before);
    // The replacement is itself kept: a further call returns the same certificate.
    EXPECT_EQ(Fingerprint(OwnServerIdentity(dir.path(), &error)->certificate), Fingerprint(made->certificate));
  }
}

TEST(OwnIdentity, AFolderThatCannotBeMadeIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A plain file stands where a directory must go, so "/sub" below it cannot be created.
  const QString file = Write(dir, "plain-file", "x");
  QString error;
  EXPECT_FALSE(OwnServerIdentity(file + QStringLiteral("/sub"), &error));
  EXPECT_TRUE(error.contains(file)) << error.toStdString();
}

TEST(UserIdentity, RsaAndEcPairsAreTakenAndAnythingElseIsSaidPlainly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Each generated key passes straight into MakePair, which frees it.
  const PemPair rsa = MakePair(EVP_RSA_gen(2048));
  const PemPair ec = MakePair(EVP_EC_gen("P-256"));
  const QString rsaCert = Write(dir, "rsa.crt", rsa.certificate);
  const QString rsaKey = Write(dir, "rsa.key", rsa.key);
  const QString ecCert = Write(dir, "ec.crt", ec.certificate);
  const QString ecKey = Write(dir, "ec.key", ec.key);
  const QString encrypted = Write(dir, "encrypted.key", ec.encryptedKey);
  const QString garbage = Write(dir, "garbage.pem", "not a certificate\n");
  const QString missing = dir.filePath(QStringLiteral("missing.pem"));
  struct Case {
    QString certificate;
    QString key;
    bool ok;
    QString says;  // part of the error
  };
  // Each failing case needs only a fragment of the error. A missing file's message must carry its
  // path, and a key from the other pair must be refused as not belonging to the certificate.
  const Case cases[] = {
      {rsaCert, rsaKey, true, {}},
      {ecCert, ecKey, true, {}},
      {ecCert, rsaKey, false, QStringLiteral("the key does not belong to the certificate")},
      {missing, ecKey, false, QStringLiteral("cannot read ") + missing},
      {ecCert, missing, false, QStringLiteral("cannot read ") + missing},
      {garbage, ecKey, false, QStringLiteral("no PEM certificate")},
      {ecCert, garbage, false, QStringLiteral("no unencrypted PEM private key")},
      {ecCert, encrypted, false, QStringLiteral("no unencrypted PEM private key")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((QFileInfo(c.certificate).fileName() + " " + QFileInfo(c.key).fileName()).toStdString());
    QString error;
    const std::optional<ServerIdentity> identity = LoadServerIdentity(c.certificate, c.key, &error);
    EXPECT_EQ(identity.has_value(), c.ok) << error.toStdString();
    if (identity) {
      // Comparing against the file read back shows that the certificate loaded is the one in the
      // file.
      EXPECT_EQ(identity->certificate.toPem(), QSslCertificate(ReadAll(c.certificate)).toPem());
      EXPECT_FALSE(identity->key.isNull());
    } else {
      EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
  }
}

}  // namespace
