#pragma once
// "Share live view": starts and stops sharing the instrument's screen with web browsers
// and shows what a witness needs: the view link, the control link when key presses are
// allowed, each with a Copy button, the certificate's fingerprint to check the
// connection against, and a QR code of the view link for a tablet or phone. It is not
// modal: the operator keeps working while it is open, and it follows sharing started
// or stopped elsewhere (the command line).

#include <QDialog>

#include "share/live_share.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qx::app {

class ShareDialog : public QDialog {
  Q_OBJECT

 public:
  ShareDialog(share::LiveShare& share, QWidget* parent = nullptr);

  // The QR code's modules are this many pixels square.
  static constexpr int kQrModulePixels = 4;
  // How long a Copy button says "Copied".
  static constexpr int kCopiedMs = 2000;

  // Puts `settings` (address, port, key presses) in the fields, unless sharing runs.
  void Propose(const share::ShareSettings& settings);

  // This computer's own addresses that other devices can reach (no loopback, no
  // link-local), as the note under the address offers them.
  static QStringList OwnNetworkAddresses();

 public slots:
  void StartStopClick();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void createControls();
  void retranslate();
  void showState();
  share::ShareSettings settingsFromControls() const;
  QPushButton* makeCopyButton(QLineEdit* link, const char* name);
  void showLink(QLineEdit* field, const QString& link);
  void showAddressNote();

  share::LiveShare& share_;
  QLabel* addressCaption_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLabel* portCaption_ = nullptr;
  QSpinBox* port_ = nullptr;
  QCheckBox* allowKeys_ = nullptr;
  QPushButton* startStop_ = nullptr;
  QLabel* addressNote_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* links_ = nullptr;
  QLabel* viewCaption_ = nullptr;
  QLineEdit* viewLink_ = nullptr;
  QPushButton* copyView_ = nullptr;
  QLabel* controlCaption_ = nullptr;
  QLineEdit* controlLink_ = nullptr;
  QPushButton* copyControl_ = nullptr;
  QLabel* controlWarning_ = nullptr;
  QLabel* fingerprintCaption_ = nullptr;
  QLabel* fingerprint_ = nullptr;
  QLabel* qrCaption_ = nullptr;
  QLabel* qrCode_ = nullptr;
  QString qrText_;  // the link the QR code shows now
};

}  // namespace qx::app
