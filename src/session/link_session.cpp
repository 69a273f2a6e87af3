#include "session/link_session.h"

#include <QCoreApplication>
#include <QPointer>

#include "link/protocol.h"

namespace qx::session {

LinkSession::LinkSession(Platform platform, LinkTap* tap, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {
  link_ = std::make_unique<UsbLink>(*platform_.driver, *platform_.source,
                                    [this](std::span<const std::uint8_t> inData) { DeliverScreen(inData); });
  connect(link_.get(), &UsbLink::MessLine, this, &LinkSession::MessLineAdded);
  connect(link_.get(), &UsbLink::PlainLine, this, &LinkSession::PlainLineAdded);
  link_->SetLinkTap(tap);
  ForwardReplayNotices();
  stale_ = std::make_unique<StalePicture>([this] { return Pulse(); });
  // A replay's picture stopped at a moment of the capture, not of the day.
  if (const std::shared_ptr<record::CapturePlayback> playback = platform_.playback) {
    stale_->SetScreenTime([playback] { return QTime(0, 0).addMSecs(static_cast<int>(playback->lastScreenUs() / 1000)); });
    // A replay that has played its last screen is no silent unit.
    stale_->SetEndedCheck([playback] { return playback->ended(); });
  }
}

LinkSession::~LinkSession() {
  if (platform_.playback) platform_.playback->setNoticeListener({});
  // A screen still pending while the link stops its data thread goes nowhere: the
  // consumers (and what they read back from the session) may be going away.
  consumers_.clear();
  link_.reset();
}

void LinkSession::ForwardReplayNotices() {
  if (!platform_.playback) return;
  // Notices come from the replay's own thread; the log takes them on the main thread.
  QPointer<LinkSession> self(this);
  platform_.playback->setNoticeListener([self](const std::string& line) {
    const QString text = QString::fromStdString(line);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, text] { if (self) self->AddMessLine(text); }, Qt::QueuedConnection);
  });
}

LinkSession::ScreenConsumerId LinkSession::AddScreenConsumer(ScreenConsumer consumer) {
  consumers_.emplace_back(++lastConsumerId_, std::move(consumer));
  return lastConsumerId_;
}

void LinkSession::RemoveScreenConsumer(ScreenConsumerId id) {
  for (auto& [each, consume] : consumers_)
    if (each == id) consume = nullptr;  // a delivery under way skips it from now on
  if (!delivering_) std::erase_if(consumers_, [](const auto& entry) { return !entry.second; });
}

void LinkSession::DeliverScreen(std::span<const std::uint8_t> inData) {
  delivering_ = true;
  // By index, each called from a copy: a consumer may add another meanwhile (which gets
  // the next screen), and the list may move.
  const std::size_t count = consumers_.size();
  for (std::size_t i = 0; i < count; ++i)
    if (const ScreenConsumer consume = consumers_[i].second) consume(inData);
  delivering_ = false;
  std::erase_if(consumers_, [](const auto& entry) { return !entry.second; });
  // The screen that ends a stall takes the stale mark away with it.
  stale_->Poll();
}

bool LinkSession::StartWatchingDevices() {
  return platform_.watcher->start([this](std::uint32_t eventType) { link_->WMDeviceChange(eventType); });
}

// ---- what the front panel sends ----------------------------------------------------

void LinkSession::PressKey(std::uint16_t keyBit, CommandTicket ticket) {
  const wire::CommandPair pair = wire::KeyPressCommand(keyBit);
  link_->QueueCommand(pair.command, pair.data, std::move(ticket));
}

void LinkSession::RestartInstrument(CommandTicket ticket) {
  link_->QueueCommand(wire::kCommandRestart, 0, std::move(ticket));
}

void LinkSession::LockInstrumentKeys(bool locked, CommandTicket ticket) {
  link_->QueueCommand(locked ? wire::kCommandLockKeys : wire::kCommandUnlockKeys, 0, std::move(ticket));
}

LinkPulse LinkSession::Pulse() const { return link_ ? link_->Pulse() : LinkPulse{}; }

// ---- the log -------------------------------------------------------------------------

void LinkSession::AddMessLine(const QString& line) { emit MessLineAdded(line); }

void LinkSession::AddPlainLine(const QString& line) { emit PlainLineAdded(line); }

}  // namespace qx::session
