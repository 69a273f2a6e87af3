// The command channel: everything that travels from the PC to the instrument, each send
// one record on the command handle and one log line.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "link/command_queue.h"
#include "link/protocol.h"
#include "link/usb_link.h"

namespace qx {

namespace {

QString hex4(std::uint16_t value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

std::span<const std::uint8_t> bytesOf(const QByteArray& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

}  // namespace

bool UsbLink::OpenCommandHandle(const QString& devicePath) {
  CommandHandle_.reset();  // close the handle being replaced before opening its successor
  OpenFailure failure = OpenFailure::None;
  CommandHandle_ = driver_.open(devicePath.toStdString(), Access::Write, &failure);
  lastCommandOpenPath_ = devicePath;
  lastCommandOpenFailure_ = CommandHandle_ ? OpenFailure::None : failure;
  if (!CommandHandle_) ExplainOpenFailure(devicePath, failure);
  return CommandHandle_ != nullptr;
}

void UsbLink::ExplainOpenFailure(const QString& devicePath, OpenFailure failure) {
  // Only refusals whose fix is on the user's side need words: the unit is there, and the
  // numbered lines alone would read like a broken unit. Every other failure is said by them.
  switch (failure) {
    case OpenFailure::PermissionDenied:
      emit PlainLine(QStringLiteral("No permission to open %1: install the udev rule for the unit "
                                    "(man qx4470, section ACCESS TO THE UNIT), then plug it in again.")
                         .arg(devicePath));
      return;
    case OpenFailure::Busy:
      emit PlainLine(QStringLiteral("Another program holds the interface of the unit at %1: close that "
                                    "program, then plug the unit in again.")
                         .arg(devicePath));
      return;
    default:
      return;
  }
}

bool UsbLink::SendOnCommandHandle(std::uint32_t ioControlCode, std::span<std::uint8_t> record,
                                  std::uint32_t* bytesReturned) {
  return SendAndWait(CommandHandle_.get(), ioControlCode, record, bytesReturned, kCommandBound);
}

void UsbLink::SetQXCommand(std::uint16_t command, std::uint16_t data) {
  auto record = wire::makeCommandRecord(command, data);
  const bool ok = SendOnCommandHandle(wire::kIoctlSendEp0ControlTransfer, record, nullptr);
  TellCommandEnd(command, data, record, ok);
}

void UsbLink::TellCommandEnd(std::uint16_t command, std::uint16_t data, std::span<std::uint8_t> record, bool ok) {
  const QString line = QStringLiteral("Command = ") + hex4(command) + QStringLiteral("h Data ") + hex4(data) +
                       (ok ? QStringLiteral("h OK") : QStringLiteral("h Bad"));
  emit MessLine(line);
  if (tap_) tap_->recordSent(SentRecord::Command, record, ok, 0, line);
}

void UsbLink::QueueCommand(std::uint16_t command, std::uint16_t data, CommandTicket ticket) {
  const auto made = wire::makeCommandRecord(command, data);
  CommandQueue::Job job;
  job.handle = CommandHandle_;
  job.ioControlCode = wire::kIoctlSendEp0ControlTransfer;
  job.record.assign(made.begin(), made.end());
  job.ended = [this, command, data](bool ok, std::uint32_t, std::span<std::uint8_t> sent) {
    TellCommandEnd(command, data, sent, ok);
  };
  job.ticket = std::move(ticket);
  if (commands_->Push(job)) return;
  emit PlainLine(QStringLiteral("Command = %1h Data %2h not sent: %3 commands are waiting for the unit")
                     .arg(hex4(command), hex4(data))
                     .arg(CommandQueue::kMaxWaiting));
}

void UsbLink::SetQXMessage(std::int32_t time, const QByteArray& mess) {
  // The data stage holds 29 characters; a longer message is cut to its first 29, and the
  // log shows what was sent.
  const QByteArray sent = mess.left(static_cast<qsizetype>(wire::kMessageMaxChars));
  const auto packet = wire::makeMessagePacket(time, bytesOf(sent));
  auto record = wire::makePacketRecord(packet);
  std::uint32_t bytes = 0;
  const bool ok = SendOnCommandHandle(wire::kIoctlSendNonEp0Transfer, record, &bytes);
  const QString text = QString::fromLocal8Bit(sent);
  const QString line = ok ? QStringLiteral("Message = ") + text + QStringLiteral("  OK ") + QString::number(bytes)
                          : QStringLiteral("Message = ") + text + QStringLiteral("  Bad");
  emit MessLine(line);
  if (tap_) tap_->recordSent(SentRecord::Message, record, ok, bytes, line);
}

void UsbLink::WriteQXNumber(std::int32_t x, std::int32_t y, std::int32_t time, const QByteArray& mess) {
  const std::string padded = wire::padNumberText(std::string_view(mess.constData(), static_cast<std::size_t>(mess.size())));
  const QString text = QString::fromLocal8Bit(padded.data(), static_cast<qsizetype>(padded.size()));
  // The instrument takes one byte a character: the low byte of each UTF-16 unit.
  std::array<std::uint8_t, wire::kNumberTextChars> codes{};
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(text.size()), codes.size());
  for (std::size_t i = 0; i < count; ++i)
    codes[i] = static_cast<std::uint8_t>(text.at(static_cast<qsizetype>(i)).unicode());
  const auto packet = wire::makeNumberPacket(x, y, time, std::span(codes.data(), count));
  auto record = wire::makePacketRecord(packet);
  std::uint32_t bytes = 0;
  const bool ok = SendOnCommandHandle(wire::kIoctlSendNonEp0Transfer, record, &bytes);
  const QString line = QStringLiteral("Device Number = ") + text + (ok ? QStringLiteral("  OK") : QStringLiteral("  Bad"));
  emit MessLine(line);
  if (tap_) tap_->recordSent(SentRecord::Number, record, ok, bytes, line);
}

}  // namespace qx
