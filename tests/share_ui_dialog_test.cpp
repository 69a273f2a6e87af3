// The desk's side of sharing: File, "Share live view..." opens the dialog; starting there
// shows the view link (and the control link when key presses are allowed), the
// certificate's fingerprint and a QR code of the view link; Copy puts a link on the
// clipboard; the status bar's mark says how many watch; stopping takes the links away
// and the next start makes new ones; an address that is not one is said in the dialog.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebSocket>

#include "panel/main_form.h"
#include "share/live_share.h"
#include "share_ui/qr_code.h"
#include "share_ui/share_controls.h"
#include "share_ui/share_dialog.h"
#include "session/link_session.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_source.h"
#include "sim/sim_driver.h"
#include "support/sim_platform.h"
#include "support/wait_until.h"
#include "ui/interface_language.h"

namespace qx::app {
namespace {

quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// A viewer as a browser's page is one: the token, sent first on the WebSocket.
class Viewer {
 public:
  explicit Viewer(const QString& link) {
    const QUrl url(link);
    token_ = url.fragment().mid(2);  // "v-" or "c-"
    QObject::connect(&socket_, &QWebSocket::sslErrors, &socket_, [this](const QList<QSslError>&) {
      socket_.ignoreSslErrors();  // the program's own certificate
    });
    QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] {
      socket_.sendTextMessage(QStringLiteral("{\"token\":\"%1\"}").arg(token_));
    });
    // As the page does: the server takes upgrades only from its own page's origin.
    QNetworkRequest request(QUrl(QStringLiteral("wss://%1/ws").arg(url.authority())));
    request.setRawHeader("Origin", "https://" + url.authority().toLatin1());
    socket_.open(request);
  }
  void Close() { socket_.close(); }

 private:
  QWebSocket socket_;
  QString token_;
};

class ShareDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    // The program keeps its certificate in the user's configuration folder.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    bus_ = std::make_shared<sim::SimBus>();
    session_ = std::make_unique<session::LinkSession>(qx::test::SimulatedPlatform(bus_));
    share_ = std::make_unique<share::LiveShare>(*session_);
    form_ = std::make_unique<TMainForm>();
    controls_ = new ShareControls(*form_, *share_);
    form_->show();
    mark_ = form_->findChild<QLabel*>(QStringLiteral("ShareMark"));
    ASSERT_NE(mark_, nullptr);
  }

  void TearDown() override {
    form_.reset();
    share_.reset();
    session_.reset();
    SwitchInterfaceLanguage(InterfaceLanguage::English);
  }

  ShareDialog* OpenDialog() {
    form_->findChild<QAction*>(QStringLiteral("ShareMenu"))->trigger();
    return controls_->Dialog();
  }

  template <typename T>
  T* In(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  bool StartFrom(ShareDialog* dialog, bool allowKeys, const QString& address = QStringLiteral("127.0.0.1")) {
    In<QLineEdit>(dialog, "ShareAddress")->setText(address);
    In<QSpinBox>(dialog, "SharePort")->setValue(FreePort());
    In<QCheckBox>(dialog, "ShareAllowKeys")->setChecked(allowKeys);
    In<QPushButton>(dialog, "ShareStartStop")->click();
    return share_->IsSharing();
  }

  QTemporaryDir config_;
  std::shared_ptr<sim::SimBus> bus_;
  std::unique_ptr<session::LinkSession> session_;
  std::unique_ptr<share::LiveShare> share_;
  std::unique_ptr<TMainForm> form_;
  ShareControls* controls_ = nullptr;
  QLabel* mark_ = nullptr;
};

const QRegularExpression kViewLink(QStringLiteral("^https://127\\.0\\.0\\.1:\\d+/#v-[0-9a-f]{32}$"));
const QRegularExpression kControlLink(QStringLiteral("^https://127\\.0\\.0\\.1:\\d+/#c-[0-9a-f]{32}$"));
const QRegularExpression kFingerprint(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"));

TEST_F(ShareDialogTest, StartingShowsTheLinksTheFingerprintAndTheQrCode) {
  for (const bool allowKeys : {true, false}) {
    SCOPED_TRACE(allowKeys ? "key presses allowed" : "view only");
    ShareDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(StartFrom(dialog, allowKeys));

    auto* viewLink = In<QLineEdit>(dialog, "ShareViewLink");
    auto* controlLink = In<QLineEdit>(dialog, "ShareControlLink");
    EXPECT_TRUE(viewLink->isVisible());
    EXPECT_EQ(viewLink->text(), share_->ViewLink());
    EXPECT_TRUE(kViewLink.match(viewLink->text()).hasMatch()) << viewLink->text().toStdString();
    EXPECT_EQ(controlLink->isVisible(), allowKeys);
    EXPECT_EQ(In<QPushButton>(dialog, "ShareCopyControlLink")->isVisible(), allowKeys);
    if (allowKeys) {
      EXPECT_TRUE(kControlLink.match(controlLink->text()).hasMatch()) << controlLink->text().toStdString();
      EXPECT_NE(controlLink->text().mid(controlLink->text().indexOf('#') + 3),
                viewLink->text().mid(viewLink->text().indexOf('#') + 3));
    }
    const QString fingerprint = In<QLabel>(dialog, "ShareFingerprint")->text();
    EXPECT_EQ(fingerprint, share_->CertificateFingerprint());
    EXPECT_TRUE(kFingerprint.match(fingerprint).hasMatch()) << fingerprint.toStdString();

    // The code on show is the view link's, module for module, at whole pixels a module.
    const QImage shown = In<QLabel>(dialog, "ShareQrCode")->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, QrCodePicture(EncodeQrCode(share_->ViewLink()), ShareDialog::kQrModulePixels));

    In<QPushButton>(dialog, "ShareStartStop")->click();  // stop
    EXPECT_FALSE(share_->IsSharing());
  }
}

TEST_F(ShareDialogTest, CopyPutsEachLinkOnTheClipboard) {
  ShareDialog* dialog = OpenDialog();
  ASSERT_TRUE(StartFrom(dialog, true));
  In<QPushButton>(dialog, "ShareCopyViewLink")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), share_->ViewLink());
  In<QPushButton>(dialog, "ShareCopyControlLink")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), share_->ControlLink());
}

TEST_F(ShareDialogTest, StoppingTakesTheLinksAwayAndTheNextStartMakesNewOnes) {
  ShareDialog* dialog = OpenDialog();
  ASSERT_TRUE(StartFrom(dialog, true));
  const QString firstView = share_->ViewLink();
  const QString firstControl = share_->ControlLink();
  auto* startStop = In<QPushButton>(dialog, "ShareStartStop");
  EXPECT_EQ(startStop->text(), QStringLiteral("Stop sharing"));
  EXPECT_FALSE(In<QLineEdit>(dialog, "ShareAddress")->isEnabled());

  startStop->click();
  EXPECT_FALSE(share_->IsSharing());
  EXPECT_EQ(startStop->text(), QStringLiteral("Start sharing"));
  EXPECT_FALSE(In<QLineEdit>(dialog, "ShareViewLink")->isVisible());
  EXPECT_TRUE(In<QLineEdit>(dialog, "ShareViewLink")->text().isEmpty());
  EXPECT_TRUE(In<QLineEdit>(dialog, "ShareControlLink")->text().isEmpty());
  EXPECT_FALSE(mark_->isVisible());

  ASSERT_TRUE(StartFrom(dialog, true));
  EXPECT_NE(share_->ViewLink().section('#', 1), firstView.section('#', 1));
  EXPECT_NE(share_->ControlLink().section('#', 1), firstControl.section('#', 1));
  EXPECT_EQ(In<QLineEdit>(dialog, "ShareViewLink")->text(), share_->ViewLink());
}

TEST_F(ShareDialogTest, AnAddressThatIsNoneIsSaidAndNothingStarts) {
  ShareDialog* dialog = OpenDialog();
  EXPECT_FALSE(StartFrom(dialog, false, QStringLiteral("qx4470.invalid")));
  auto* error = In<QLabel>(dialog, "ShareError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_FALSE(mark_->isVisible());
  EXPECT_TRUE(In<QLineEdit>(dialog, "ShareAddress")->isEnabled());
  // Fixed, it starts, and the error goes.
  EXPECT_TRUE(StartFrom(dialog, false));
  EXPECT_FALSE(error->isVisible());
}

TEST_F(ShareDialogTest, TheMarkCountsTheViewers) {
  ShareDialog* dialog = OpenDialog();
  ASSERT_TRUE(StartFrom(dialog, false));
  EXPECT_TRUE(mark_->isVisible());
  EXPECT_EQ(mark_->text(), QStringLiteral("\u2197 Shared: 0 watching"));

  auto first = std::make_unique<Viewer>(share_->ViewLink());
  Viewer second(share_->ViewLink());
  ASSERT_TRUE(test::waitUntil([&] { return share_->ViewerCount() == 2; }));
  EXPECT_EQ(mark_->text(), QStringLiteral("\u2197 Shared: 2 watching"));

  first->Close();
  ASSERT_TRUE(test::waitUntil([&] { return share_->ViewerCount() == 1; }));
  EXPECT_EQ(mark_->text(), QStringLiteral("\u2197 Shared: 1 watching"));

  SwitchInterfaceLanguage(InterfaceLanguage::Russian);
  QCoreApplication::processEvents();
  EXPECT_EQ(mark_->text(), QStringLiteral("\u2197 Трансляция: смотрят 1"));
  EXPECT_EQ(form_->findChild<QAction*>(QStringLiteral("ShareMenu"))->text(), QStringLiteral("Трансляция экрана..."));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Трансляция экрана"));
}

TEST_F(ShareDialogTest, SharingStartedElsewhereShowsInTheDialogAndTheMark) {
  share::ShareSettings settings;
  settings.port = FreePort();
  settings.allowControl = true;
  QString error;
  ASSERT_TRUE(share_->Start(settings, &error)) << error.toStdString();
  EXPECT_TRUE(mark_->isVisible());
  // The tool bar's button opens the same dialog as the menu.
  form_->findChild<QToolButton*>(QStringLiteral("ShareSpeedButton"))->click();
  ShareDialog* dialog = controls_->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(In<QLineEdit>(dialog, "ShareViewLink")->text(), share_->ViewLink());
  EXPECT_EQ(In<QLineEdit>(dialog, "ShareControlLink")->text(), share_->ControlLink());
  // The fields say what runs, not the dialog's defaults.
  EXPECT_EQ(In<QSpinBox>(dialog, "SharePort")->value(), settings.port);
  EXPECT_EQ(In<QLineEdit>(dialog, "ShareAddress")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(In<QCheckBox>(dialog, "ShareAllowKeys")->isChecked());
  share_->Stop();
  EXPECT_FALSE(In<QLineEdit>(dialog, "ShareViewLink")->isVisible());
  EXPECT_FALSE(mark_->isVisible());
}

// The dialog says who can open links on its address: on loopback only this computer (and
// it offers this computer's own addresses, a click putting one in the field), on 0.0.0.0
// or :: every network of the computer; any other address needs no word.
TEST_F(ShareDialogTest, TheAddressNoteSaysWhoCanOpenTheLinks) {
  ShareDialog* dialog = OpenDialog();
  auto* address = In<QLineEdit>(dialog, "ShareAddress");
  auto* note = In<QLabel>(dialog, "ShareAddressNote");
  const QStringList own = ShareDialog::OwnNetworkAddresses();
  for (const QString& address : own) EXPECT_FALSE(QHostAddress(address).isLoopback()) << address.toStdString();
  struct Case {
    const char* address;
    const char* says;  // nullptr: no note
  };
  const Case cases[] = {
      {"127.0.0.1", "Only this computer can open links on 127.0.0.1."},
      {"::1", "Only this computer can open links on ::1."},
      {"0.0.0.0", "0.0.0.0 opens every network interface of this computer"},
      {"::", ":: opens every network interface of this computer"},
      {"192.0.2.7", nullptr},
      {"not an address", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    address->setText(QString::fromLatin1(c.address));
    EXPECT_EQ(note->isVisibleTo(dialog), c.says != nullptr);
    if (!c.says) continue;
    EXPECT_TRUE(note->text().contains(QString::fromLatin1(c.says))) << note->text().toStdString();
    if (!QHostAddress(QString::fromLatin1(c.address)).isLoopback()) continue;
    for (const QString& one : own) EXPECT_TRUE(note->text().contains(one)) << one.toStdString();
    if (own.isEmpty()) {
      EXPECT_TRUE(note->text().contains(QStringLiteral("no network address")));
    }
  }
  address->setText(QStringLiteral("127.0.0.1"));
  emit note->linkActivated(QStringLiteral("192.0.2.9"));
  EXPECT_EQ(address->text(), QStringLiteral("192.0.2.9"));

  SwitchInterfaceLanguage(InterfaceLanguage::Russian);
  QCoreApplication::processEvents();
  address->setText(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(note->text().contains(QString::fromUtf16(u"только на этом компьютере"))) << note->text().toStdString();
}

// On loopback no tablet or phone can open the link: no QR code is offered for one.
TEST_F(ShareDialogTest, NoQrCodeForALinkOnlyThisComputerOpens) {
  ShareDialog* dialog = OpenDialog();
  ASSERT_TRUE(StartFrom(dialog, false));
  EXPECT_FALSE(In<QLabel>(dialog, "ShareQrCode")->isVisibleTo(dialog));
}

// Copy says it has copied, then goes back to saying Copy.
TEST_F(ShareDialogTest, CopySaysCopied) {
  ShareDialog* dialog = OpenDialog();
  ASSERT_TRUE(StartFrom(dialog, true));
  auto* copy = In<QPushButton>(dialog, "ShareCopyViewLink");
  EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), share_->ViewLink());
  EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
  EXPECT_EQ(In<QPushButton>(dialog, "ShareCopyControlLink")->text(), QStringLiteral("Copy"));
  EXPECT_TRUE(test::waitUntil([&] { return copy->text() == QStringLiteral("Copy"); }));
}

// The way the view was last shared is what the dialog proposes when it opens.
TEST_F(ShareDialogTest, ProposesTheWayTheViewWasLastShared) {
  share::ShareSettings last;
  last.address = QStringLiteral("::1");
  last.port = 9443;
  last.allowControl = true;
  controls_->SetProposed(last);
  ShareDialog* dialog = OpenDialog();
  EXPECT_EQ(In<QLineEdit>(dialog, "ShareAddress")->text(), QStringLiteral("::1"));
  EXPECT_EQ(In<QSpinBox>(dialog, "SharePort")->value(), 9443);
  EXPECT_TRUE(In<QCheckBox>(dialog, "ShareAllowKeys")->isChecked());
}

}  // namespace
}  // namespace qx::app
