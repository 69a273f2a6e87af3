// What a live view page sends, as any text at all: it is read as one of the four
// messages or as none, never a crash. A message that was read says the same when written
// again in its plain form, and a key that was read is one of the sixteen or refused.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "link/instrument_keys.h"
#include "share/page_messages.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "page message: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qx::share::PageMessage message = qx::share::ParsePageMessage(text);
  using Kind = qx::share::PageMessage::Kind;
  switch (message.kind) {
    case Kind::Ack: {
      const auto again = qx::share::ParsePageMessage(QStringLiteral("{\"ack\":%1}").arg(message.sequence));
      if (again.kind != Kind::Ack || again.sequence != message.sequence) fail("an acknowledgement reads differently");
      break;
    }
    case Kind::Key: {
      const qx::InstrumentKey* key = qx::FindInstrumentKey(message.key);
      if (key && key->bit != message.key) fail("a key was found for another number");
      break;
    }
    case Kind::Token:
    case Kind::Resync:
    case Kind::Unknown:
      break;
  }
  return 0;
}
