/*
 * Lets the operator pick an address, a port and whether keys may be pressed, then start or stop
 * LiveShare with them. showState runs after each click and on each SharingChanged. While sharing,
 * it locks the fields and fills them, the links, the fingerprint and the QR code from what runs;
 * once sharing stops, it clears all of these. A note under the address, rebuilt on each edit and
 * language change, says who can open links there and offers this computer's own addresses as
 * clickable links.
 */
#include "share_ui/share_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "share_ui/qr_code.h"
#include "ui/interface_language.h"

namespace qx::app {

// The widgets must exist before retranslate and showState, which both write to every caption and
// field.
ShareDialog::ShareDialog(share::LiveShare& share, QWidget* parent) : QDialog(parent), share_(share) {
  setObjectName(QStringLiteral("ShareDialog"));
  createControls();
  connect(&share_, &share::LiveShare::SharingChanged, this, &ShareDialog::showState);
  retranslate();
  showState();
}

void ShareDialog::createControls() {
  auto* settings = new QGridLayout();
  addressCaption_ = new QLabel(this);
  address_ = new QLineEdit(QStringLiteral("127.0.0.1"), this);
  address_->setObjectName(QStringLiteral("ShareAddress"));
  addressCaption_->setBuddy(address_);
  portCaption_ = new QLabel(this);
  port_ = new QSpinBox(this);
  port_->setObjectName(QStringLiteral("SharePort"));
  port_->setRange(1, 65535);
  port_->setValue(share::kDefaultSharePort);
  portCaption_->setBuddy(port_);
  allowKeys_ = new QCheckBox(this);
  allowKeys_->setObjectName(QStringLiteral("ShareAllowKeys"));
  startStop_ = new QPushButton(this);
  startStop_->setObjectName(QStringLiteral("ShareStartStop"));
  startStop_->setDefault(true);
  connect(startStop_, &QPushButton::clicked, this, &ShareDialog::StartStopClick);
  settings->addWidget(addressCaption_, 0, 0);
  settings->addWidget(address_, 0, 1);
  settings->addWidget(portCaption_, 0, 2);
  settings->addWidget(port_, 0, 3);
  settings->addWidget(allowKeys_, 1, 0, 1, 3);
  settings->addWidget(startStop_, 1, 3);

  // What the address means for who can open the links, and this computer's own
  // addresses to pick from: a click on one puts it in the field.
  addressNote_ = new QLabel(this);
  addressNote_->setObjectName(QStringLiteral("ShareAddressNote"));
  addressNote_->setWordWrap(true);
  addressNote_->setTextFormat(Qt::RichText);
  addressNote_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The anchor's href is the address itself, so a click fills the field. While sharing, the field
  // keeps the running address.
  connect(addressNote_, &QLabel::linkActivated, this, [this](const QString& address) {
    if (!share_.IsSharing()) address_->setText(address);
  });
  // This is connected after the default text was set, so the first note comes from retranslate's
  // call to showAddressNote.
  connect(address_, &QLineEdit::textChanged, this, &ShareDialog::showAddressNote);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("ShareError"));
  error_->setStyleSheet(QStringLiteral("color: #c00000;"));
  error_->setWordWrap(true);
  // Hidden until a Start fails.
  error_->hide();

  links_ = new QWidget(this);
  auto* links = new QGridLayout(links_);
  links->setContentsMargins(0, 0, 0, 0);
  viewCaption_ = new QLabel(links_);
  viewLink_ = new QLineEdit(links_);
  viewLink_->setObjectName(QStringLiteral("ShareViewLink"));
  viewLink_->setReadOnly(true);
  // makeCopyButton parents its button to links_, so links_ has to be made first.
  copyView_ = makeCopyButton(viewLink_, "ShareCopyViewLink");
  controlCaption_ = new QLabel(links_);
  controlLink_ = new QLineEdit(links_);
  controlLink_->setObjectName(QStringLiteral("ShareControlLink"));
  controlLink_->setReadOnly(true);
  copyControl_ = makeCopyButton(controlLink_, "ShareCopyControlLink");
  controlWarning_ = new QLabel(links_);
  controlWarning_->setWordWrap(true);
  fingerprintCaption_ = new QLabel(links_);
  fingerprint_ = new QLabel(links_);
  fingerprint_->setObjectName(QStringLiteral("ShareFingerprint"));
  fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fingerprint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  fingerprint_->setWordWrap(true);
  qrCaption_ = new QLabel(links_);
  qrCode_ = new QLabel(links_);
  qrCode_->setObjectName(QStringLiteral("ShareQrCode"));
  // Shown at its own size, never scaled: a stretched code blurs its modules' edges.
  qrCode_->setScaledContents(false);
  qrCode_->setAlignment(Qt::AlignCenter);
  links->addWidget(viewCaption_, 0, 0);
  links->addWidget(viewLink_, 0, 1);
  links->addWidget(copyView_, 0, 2);
  links->addWidget(controlCaption_, 1, 0);
  links->addWidget(controlLink_, 1, 1);
  links->addWidget(copyControl_, 1, 2);
  links->addWidget(controlWarning_, 2, 1, 1, 2);
  links->addWidget(fingerprintCaption_, 3, 0, 1, 3);
  links->addWidget(fingerprint_, 4, 0, 1, 3);
  links->addWidget(qrCaption_, 5, 0, 1, 3);
  links->addWidget(qrCode_, 6, 0, 1, 3);
  links->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(settings);
  layout->addWidget(addressNote_);
  layout->addWidget(error_);
  layout->addWidget(links_);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(640);  // a link on an IPv4 address reads whole
}

QPushButton* ShareDialog::makeCopyButton(QLineEdit* link, const char* name) {
  auto* button = new QPushButton(links_);
  button->setObjectName(QString::fromLatin1(name));
  connect(button, &QPushButton::clicked, this, [button, link] {
    QGuiApplication::clipboard()->setText(link->text());
    // The clipboard shows nothing by itself: the button says it has done its work.
    button->setText(InterfaceText("Copied"));
    // The button is the timer's context, so a deleted button gets no callback. After two quick
    // clicks, the first timer already restores the text.
    QTimer::singleShot(kCopiedMs, button, [button] { button->setText(InterfaceText("Copy")); });
  });
  return button;
}

// Loopback, link-local and null addresses are left out. The list is empty when nothing else
// remains.
QStringList ShareDialog::OwnNetworkAddresses() {
  QStringList addresses;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.isLoopback() || address.isLinkLocal() || address.isNull()) continue;
    addresses << address.toString();
  }
  return addresses;
}

namespace {

bool OpensEveryInterface(const QHostAddress& address) {
  return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any;
}

}  // namespace

void ShareDialog::showAddressNote() {
  const QHostAddress address(address_->text().trimmed());
  QString note;
  if (address.isLoopback()) {
    note = InterfaceText("Only this computer can open links on %1.").arg(address.toString().toHtmlEscaped());
    const QStringList own = OwnNetworkAddresses();
    if (own.isEmpty()) {
      note += QLatin1Char(' ') + InterfaceText("This computer has no network address for other devices.");
    } else {
      QStringList links;
      for (const QString& one : own)
        links << QStringLiteral("<a href=\"%1\">%1</a>").arg(one.toHtmlEscaped());
      note += QLatin1Char(' ') + InterfaceText("For other devices use one of this computer's addresses: %1")
                                     .arg(links.join(QStringLiteral(", ")));
    }
  } else if (OpensEveryInterface(address)) {
    note = InterfaceText("%1 opens every network interface of this computer: anyone on those networks can reach the "
                         "page, and the links work with any of its addresses.")
               .arg(address.toString().toHtmlEscaped());
  }
  addressNote_->setText(note);
  // An empty note is hidden so it leaves no blank row.
  addressNote_->setVisible(!note.isEmpty());
}

void ShareDialog::Propose(const share::ShareSettings& settings) {
  // While sharing, the fields show what runs, and a proposal must not overwrite them.
  if (share_.IsSharing()) return;
  address_->setText(settings.address);
  // A proposal with port 0 falls back to the default port, since the spin box starts at 1.
  port_->setValue(settings.port ? settings.port : share::kDefaultSharePort);
  allowKeys_->setChecked(settings.allowControl);
}

void ShareDialog::showLink(QLineEdit* field, const QString& link) {
  field->setText(link);
  field->setCursorPosition(0);  // from its start: a witness checks the address first
}

void ShareDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  // The base handler still runs for every event, language change included.
  QDialog::changeEvent(event);
}

void ShareDialog::retranslate() {
  setWindowTitle(InterfaceText("Share live view"));
  addressCaption_->setText(InterfaceText("Address:"));
  portCaption_->setText(InterfaceText("Port:"));
  allowKeys_->setText(InterfaceText("Allow key presses"));
  viewCaption_->setText(InterfaceText("View link:"));
  controlCaption_->setText(InterfaceText("Control link:"));
  copyView_->setText(InterfaceText("Copy"));
  copyControl_->setText(InterfaceText("Copy"));
  controlWarning_->setText(InterfaceText("Anyone with the control link can press the instrument's keys."));
  fingerprintCaption_->setText(InterfaceText("Certificate fingerprint (SHA-256):"));
  qrCaption_->setText(InterfaceText("The view link for a tablet or phone:"));
  showAddressNote();
  // Set here too, since a language change does not run showState.
  startStop_->setText(InterfaceText(share_.IsSharing() ? "Stop sharing" : "Start sharing"));
}

share::ShareSettings ShareDialog::settingsFromControls() const {
  share::ShareSettings settings;
  settings.address = address_->text().trimmed();
  settings.port = static_cast<quint16>(port_->value());
  settings.allowControl = allowKeys_->isChecked();
  return settings;
}

void ShareDialog::StartStopClick() {
  // A message from an earlier failed Start is cleared on each click, so one on show belongs to the
  // last attempt.
  error_->hide();
  if (share_.IsSharing()) {
    share_.Stop();
  } else {
    QString error;
    if (!share_.Start(settingsFromControls(), &error)) {
      error_->setText(error);
      error_->show();
    }
  }
  // Refreshes the dialog after either branch, also when Start failed and sharing stays off.
  showState();
}

void ShareDialog::showState() {
  const bool sharing = share_.IsSharing();
  startStop_->setText(InterfaceText(sharing ? "Stop sharing" : "Start sharing"));
  address_->setEnabled(!sharing);
  port_->setEnabled(!sharing);
  allowKeys_->setEnabled(!sharing);
  links_->setVisible(sharing);
  if (!sharing) {
    // Old links must not stay on show (or on a screenshot) once they are dead.
    viewLink_->clear();
    controlLink_->clear();
    fingerprint_->clear();
    qrCode_->clear();
    qrText_.clear();
    // Shrinks the dialog back once the links area is hidden.
    adjustSize();
    return;
  }
  // Sharing may have been started from the command line: the fields say what runs.
  const share::ShareSettings& running = share_.Running();
  address_->setText(running.address);
  port_->setValue(running.port);
  allowKeys_->setChecked(running.allowControl);
  const QString control = share_.ControlLink();
  showLink(viewLink_, share_.ViewLink());
  showLink(controlLink_, control);
  // With no control link, its caption, field, copy button and warning are all hidden.
  for (QWidget* widget : {static_cast<QWidget*>(controlCaption_), static_cast<QWidget*>(controlLink_),
                          static_cast<QWidget*>(copyControl_), static_cast<QWidget*>(controlWarning_)})
    widget->setVisible(!control.isEmpty());
  fingerprint_->setText(share_.CertificateFingerprint());
  // A tablet or phone cannot open a link on this computer's loopback address.
  const bool reachable = !QHostAddress(running.address).isLoopback();
  qrCaption_->setVisible(reachable);
  qrCode_->setVisible(reachable);
  // The code is redrawn only when the view link changes. qrText_ is cleared when sharing stops, so
  // the next start draws it afresh.
  if (qrText_ != share_.ViewLink()) {
    qrText_ = share_.ViewLink();
    // Whole device pixels a module on any screen, so no module edge falls between two.
    const qreal ratio = devicePixelRatioF();
    // kQrModulePixels logical pixels, rounded to whole device pixels and at least one: a base of 3
    // at ratio 1.5 gives qRound(4.5) = 5.
    const int modulePixels = std::max(1, qRound(kQrModulePixels * ratio));
    QPixmap code = QPixmap::fromImage(QrCodePicture(EncodeQrCode(qrText_), modulePixels));
    // With the ratio set, the label lays the pixmap out at its logical size, its device pixels
    // divided by the ratio.
    code.setDevicePixelRatio(ratio);
    qrCode_->setPixmap(code);
  }
  // The dialog fits the links area and the code, whose size grows with the link's length.
  adjustSize();
}

}  // namespace qx::app
