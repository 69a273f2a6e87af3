// The capture reader with a file of any length and content: it either refuses the file
// with a reason, or reads events until the end, a cut or damage, and says which, with an
// offset inside the file; damage it skips moves it forward. Reading the same bytes again
// gives the same events.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "record/capture_reader.h"

namespace {

using qx::record::CaptureEnd;
using qx::record::CaptureError;
using qx::record::CaptureEvent;
using qx::record::CaptureReader;

void fail(const char* what) {
  std::fprintf(stderr, "capture reading: %s\n", what);
  std::abort();
}

// A screen event is a fixed-size transfer; a file of n bytes cannot hold more events than
// this, whatever its compression, so a reader that goes on longer is looping.
constexpr std::uint64_t kMostEvents = 1u << 20;

std::uint64_t readAll(CaptureReader& reader, std::size_t size) {
  CaptureEvent event;
  std::uint64_t events = 0;
  while (reader.next(event)) {
    if (++events > kMostEvents) fail("too many events");
    if (event.kind == qx::record::EventKind::Screen && event.screen.data.size() != qx::screen::kTransferBytes)
      fail("a screen event of the wrong size");
  }
  const CaptureEnd end = reader.end();
  if (end == CaptureEnd::Reading) fail("the reader stopped without saying why");
  if (end == CaptureEnd::Damaged && reader.error().message.empty()) fail("damage without a reason");
  if (end != CaptureEnd::Complete && reader.error().offset > size) fail("an error offset beyond the file");
  for (const auto& damage : reader.damages()) {
    if (damage.error.message.empty()) fail("skipped damage without a reason");
    if (damage.error.offset >= damage.resumedAt || damage.resumedAt > size) fail("a skip that goes nowhere");
  }
  if (reader.damages().size() > reader.damageCount()) fail("more damage kept than counted");
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CaptureError error;
  const auto reader = CaptureReader::fromMemory(bytes, &error);
  if (!reader) {
    if (error.message.empty()) fail("a refusal without a reason");
    if (error.offset > size) fail("a refusal offset beyond the file");
    return 0;
  }
  const std::uint64_t first = readAll(*reader, size);
  reader->rewind();
  if (readAll(*reader, size) != first) fail("a second reading differs from the first");
  return 0;
}
