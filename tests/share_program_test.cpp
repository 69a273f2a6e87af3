// --share on the program itself, as a user starts it: the links on standard error in their
// exact form, a page on the view link's address that shows the desk; a bad address, a port
// in use or a certificate that cannot be read end the start with exit code 2.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include "share_client.h"
#include "support/wait_until.h"

namespace {

using qx::test::ShareClient;
using qx::test::waitUntil;

// The program in an environment of its own: its own configuration folder (where it keeps
// its certificate) and runtime folder (where one copy per session is held).
class ShareProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program = qEnvironmentVariable("QX4470_PROGRAM");
    if (program.isEmpty()) GTEST_SKIP() << "QX4470_PROGRAM is not set (run through ctest)";
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(20000)) process.kill();
      process.waitForFinished();
    }
  }

  static quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }

  QString program;
  QTemporaryDir home;
  QProcess process;
  QString err;
};

TEST_F(ShareProgram, WritesOneExactLinePerLinkAndServesTheDesk) {
  const quint16 port = FreePort();
  process.start(program, {"--demo", "--share", QStringLiteral("127.0.0.1:%1").arg(port), "--share-control"});
  const QRegularExpression view(QStringLiteral("^View link: https://127\\.0\\.0\\.1:%1/#v-[0-9a-f]{32}$").arg(port));
  const QRegularExpression control(QStringLiteral("^Control link: https://127\\.0\\.0\\.1:%1/#c-[0-9a-f]{32}$").arg(port));
  QStringList lines;
  ASSERT_TRUE(waitUntil([&] {
    err += QString::fromUtf8(process.readAllStandardError());
    lines = err.split(u'\n');
    return lines.filter(control).size() == 1 || process.state() == QProcess::NotRunning;
  })) << err.toStdString();
  ASSERT_EQ(lines.filter(view).size(), 1) << err.toStdString();
  ASSERT_EQ(lines.filter(control).size(), 1) << err.toStdString();
  EXPECT_LT(lines.indexOf(lines.filter(view).front()), lines.indexOf(lines.filter(control).front()));

  // The certificate is the program's own, kept in the configuration folder: pinned by the
  // fingerprint of the file, as a witness would check it.
  QFile certificate(home.filePath(QStringLiteral("config/qx4470/qx4470/live-view-certificate.pem")));
  ASSERT_TRUE(certificate.open(QIODevice::ReadOnly)) << certificate.fileName().toStdString();
  ShareClient viewer(qx::share::Fingerprint(QSslCertificate(certificate.readAll())));
  const QString link = lines.filter(view).front().mid(QStringLiteral("View link: ").size());
  ASSERT_TRUE(viewer.Open(link));
  viewer.SendToken(ShareClient::TokenOf(link));
  ASSERT_TRUE(viewer.WaitForText(QStringLiteral("hello")));
  EXPECT_TRUE(viewer.WaitForPictures(1));
}

TEST_F(ShareProgram, WhatCannotBeSharedEndsTheStartWithExitCodeTwo) {
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
  struct Case {
    QStringList arguments;
    QString says;
  };
  const Case cases[] = {
      {{"--demo", "--share", "localhost:8443"}, "qx4470: --share: 'localhost' is not an IP address"},
      {{"--demo", "--share", QStringLiteral("127.0.0.1:%1").arg(busy.serverPort())},
       QStringLiteral("qx4470: --share: cannot listen on 127.0.0.1 port %1").arg(busy.serverPort())},
      {{"--demo", "--share", QStringLiteral("127.0.0.1:%1").arg(FreePort()), "--share-cert",
        home.filePath("none.pem"), "--share-key", home.filePath("none.key")},
       "qx4470: --share: cannot read " + home.filePath("none.pem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    process.start(program, c.arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << "it did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("View link"))) << said.toStdString();
  }
}

}  // namespace
