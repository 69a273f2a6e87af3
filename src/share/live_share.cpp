#include "share/live_share.h"

// A stand-in until the server joins: sharing cannot start yet.

namespace qx::share {

LiveShare::LiveShare(session::LinkSession& /*session*/, QObject* parent) : QObject(parent) {}

bool LiveShare::Start(const ShareSettings& /*settings*/, QString* error) {
  if (error) *error = QStringLiteral("Sharing is not available in this build.");
  return false;
}

void LiveShare::Stop() {}
bool LiveShare::IsSharing() const { return false; }
QString LiveShare::ViewLink() const { return {}; }
QString LiveShare::ControlLink() const { return {}; }
QString LiveShare::CertificateFingerprint() const { return {}; }
int LiveShare::ViewerCount() const { return 0; }

}  // namespace qx::share
