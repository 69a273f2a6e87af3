#include "journal/recent_screens.h"

#include <algorithm>

#include "record/capture_format.h"
#include "record/capture_sink.h"
#include "view/screen_format.h"

namespace qx::journal {

// The writer's sink: the first write is the file's head, each later one a whole chunk
// (the writer writes a chunk in one piece), handed to the ring as it comes.
class RecentScreens::ChunkCatcher : public record::CaptureSink {
 public:
  explicit ChunkCatcher(RecentScreens& ring) : ring_(ring) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!headSeen_) {
      headSeen_ = true;
      ring_.fileHead_.assign(bytes.begin(), bytes.end());
    } else {
      ring_.chunkWritten(bytes);
    }
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return {}; }

 private:
  RecentScreens& ring_;
  bool headSeen_ = false;
};

namespace {

// The writer's own buffers while it gathers a chunk: the chunk twice (as deltas and as it
// came), both packed forms and the screen before.
std::size_t writerBufferBytes(const record::WriterOptions& options) {
  const std::size_t chunk = options.screensPerChunk * (screen::kTransferBytes + 16) + 4096;
  // The packed forms keep room for a chunk that does not compress (zstd's bound).
  const std::size_t packedBound = chunk + chunk / 255 + 64 * 1024;
  return 2 * chunk + 2 * packedBound + screen::kTransferBytes;
}

// A capture writer into memory, for a clip.
class MemorySink : public record::CaptureSink {
 public:
  explicit MemorySink(QByteArray* out) : out_(out) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    out_->append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return true;
  }
  bool sync() override { return true; }
  std::string errorText() const override { return {}; }

 private:
  QByteArray* out_;
};

}  // namespace

RecentScreens::RecentScreens() : RecentScreens(Options{}) {}

RecentScreens::RecentScreens(Options options) : options_(options) { startTimeline(); }

RecentScreens::~RecentScreens() = default;

void RecentScreens::startTimeline() {
  chunks_.clear();
  chunkBytes_ = 0;
  gathering_ = 0;
  newestUs_ = 0;
  fileHead_.clear();
  writer_ = std::make_unique<record::CaptureWriter>(std::make_unique<ChunkCatcher>(*this), options_.writer);
  writer_->begin(record::CaptureHeader{});
}

void RecentScreens::add(std::span<const std::uint8_t> screen, std::int64_t timeUs) {
  if (screen.size() < screen::kTransferBytes) return;
  if (!empty() && timeUs < newestUs_) startTimeline();
  if (gathering_ == 0) gatheringFirstUs_ = timeUs;
  gatheringLastUs_ = timeUs;
  ++gathering_;
  newestUs_ = timeUs;
  // The writer flushes a chunk from inside addScreen once it has its screens; the catcher
  // then takes the gathered times with it.
  writer_->addScreen(static_cast<std::uint64_t>(timeUs), true, screen::kTransferBytes,
                     screen.first<screen::kTransferBytes>());
  dropOldChunks();
}

void RecentScreens::chunkWritten(std::span<const std::uint8_t> bytes) {
  Chunk chunk;
  chunk.firstUs = gatheringFirstUs_;
  chunk.lastUs = gatheringLastUs_;
  chunk.screens = gathering_;
  chunk.bytes.assign(bytes.begin(), bytes.end());
  chunkBytes_ += chunk.bytes.size();
  chunks_.push_back(std::move(chunk));
  gathering_ = 0;
}

void RecentScreens::dropOldChunks() {
  const std::int64_t keepFrom = newestUs_ - std::chrono::duration_cast<std::chrono::microseconds>(options_.kept).count();
  while (!chunks_.empty() && chunks_.front().lastUs < keepFrom) {
    chunkBytes_ -= chunks_.front().bytes.size();
    chunks_.pop_front();
  }
}

std::int64_t RecentScreens::oldestUs() const {
  if (!chunks_.empty()) return chunks_.front().firstUs;
  return gathering_ > 0 ? gatheringFirstUs_ : 0;
}

std::size_t RecentScreens::screensHeld() const {
  std::size_t screens = gathering_;
  for (const Chunk& chunk : chunks_) screens += chunk.screens;
  return screens;
}

std::size_t RecentScreens::bytesHeld() const {
  return chunkBytes_ + chunks_.size() * sizeof(Chunk) + fileHead_.size() + writerBufferBytes(options_.writer);
}

QByteArray RecentScreens::clip(std::int64_t fromUs, std::int64_t toUs, record::CaptureHeader header,
                               std::string* error, std::size_t* screens) {
  // The screens still being gathered become a chunk of their own, so that they can be read.
  writer_->flushChunk();
  std::vector<std::uint8_t> held = fileHead_;
  for (const Chunk& chunk : chunks_)
    if (chunk.lastUs >= fromUs && chunk.firstUs <= toUs) held.insert(held.end(), chunk.bytes.begin(), chunk.bytes.end());

  record::CaptureError readError;
  std::unique_ptr<record::CaptureReader> reader = record::CaptureReader::fromMemory(held, &readError);
  if (!reader) {
    if (error) *error = readError.text();
    return {};
  }
  QByteArray out;
  std::unique_ptr<record::CaptureWriter> writer;
  std::int64_t startUs = 0;
  record::CaptureEvent event;
  while (reader->next(event)) {
    if (event.kind != record::EventKind::Screen) continue;
    const auto timeUs = static_cast<std::int64_t>(event.timeUs);
    if (timeUs < fromUs || timeUs > toUs) continue;
    if (!writer) {
      // The clip starts at its first screen, on the millisecond the header can say.
      header.startTimeMs = timeUs / 1000;
      startUs = header.startTimeMs * 1000;
      writer = std::make_unique<record::CaptureWriter>(std::make_unique<MemorySink>(&out), options_.writer);
      writer->begin(header);
    }
    writer->addScreen(static_cast<std::uint64_t>(timeUs - startUs), event.screen.succeeded,
                      event.screen.bytesReturned, event.screen.data, event.screen.transferEnd);
  }
  if (!writer) {
    if (error) *error = "no screens were kept from that time";
    return {};
  }
  if (!writer->finish()) {
    if (error) *error = writer->errorText();
    return {};
  }
  if (screens) *screens = static_cast<std::size_t>(writer->screensAdded());
  return out;
}

QByteArray RecentScreens::clipAround(std::int64_t markUs, const record::CaptureHeader& header, std::string* error,
                                     std::size_t* screens) {
  const auto before = std::chrono::duration_cast<std::chrono::microseconds>(kClipBefore).count();
  const auto after = std::chrono::duration_cast<std::chrono::microseconds>(kClipAfter).count();
  return clip(markUs - before, markUs + after, header, error, screens);
}

}  // namespace qx::journal
