#include "record/capture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "link/little_endian.h"
#include "link/protocol.h"
#include "record/capture_format.h"
#include "record/files_in_use.h"
#include "view/screen_format.h"

namespace qx::record {

namespace fmt = format;

std::string CaptureError::text() const { return "offset " + std::to_string(offset) + ": " + message; }

std::string CaptureDamage::text() const {
  const std::uint64_t skipped = resumedAt > error.offset ? resumedAt - error.offset : 0;
  return error.text() + "; " + std::to_string(skipped) + " bytes skipped, read on from offset " +
         std::to_string(resumedAt);
}

std::uint16_t CommandEvent::commandWord() const {
  return record.size() >= wire::kOffValue + 2 ? le::get16(record, wire::kOffValue) : 0;
}
std::uint16_t CommandEvent::dataWord() const {
  return record.size() >= wire::kOffIndex + 2 ? le::get16(record, wire::kOffIndex) : 0;
}

// Random access to the capture's bytes: a file or a buffer. Outside the anonymous
// namespace because the reader's Impl holds one.
class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
  // Copies up to `n` bytes at `offset` to `out`; fewer at the end of the input.
  virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
  // The input's length now (a capture still being recorded grows).
  virtual std::uint64_t size() = 0;
};

namespace {

class MemoryInput : public CaptureInput {
 public:
  explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    // An empty field reads into an empty buffer, whose address may be null.
    if (n == 0 || offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
  }
  std::uint64_t size() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileInput : public CaptureInput {
 public:
  explicit FileInput(int fd) : fd_(fd), inUse_(fd) {}
  ~FileInput() override { ::close(fd_); }
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // end of file, or a read error: both stop the reading here
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  std::uint64_t size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

 private:
  int fd_;
  FileInUse inUse_;  // no writer of this program replaces a capture while it is read
};

}  // namespace

class CaptureReader::Impl {
 public:
  explicit Impl(std::unique_ptr<CaptureInput> input) : input_(std::move(input)) {}
  ~Impl() { ZSTD_freeDCtx(dctx_); }

  bool readHeader(CaptureError* error);
  bool next(CaptureEvent& event);
  void rewind();

  CaptureHeader header_;
  CaptureEnd end_ = CaptureEnd::Reading;
  CaptureError error_;
  std::uint64_t screensRead_ = 0;
  std::vector<CaptureDamage> damages_;
  std::uint64_t damageCount_ = 0;
  std::uint64_t endRecordAt_ = 0;   // of the end record, once met
  std::uint64_t bytesAfterEnd_ = 0;  // besides trailing zeros
  std::optional<CaptureDamage> headerDamage_;  // a header that did not hold, recovered from

 private:
  // What stands at an offset where a chunk or the end record should start.
  enum class Found {
    Chunk,  // a chunk whose check sum holds (its header is in head_, its packed bytes in packed_)
    End,    // the end record, whole and sound
    Cut,    // a record that runs past the end of the file, or nothing but zeros to the end
    Bad,    // bytes that are all there and do not hold
  };
  struct Look {
    Found found = Found::Bad;
    std::string why;  // for Cut and Bad
  };

  bool stop(CaptureEnd end, std::uint64_t offset, std::string message) {
    end_ = end;
    error_ = CaptureError{offset, std::move(message)};
    return false;
  }
  void skipDamage(std::uint64_t offset, std::string message, std::uint64_t resumeAt);
  bool parseHeaderBody(std::span<const std::uint8_t> body, CaptureError* error);
  void skipSpareHeader();
  bool spareHeaderAt(std::uint64_t at, std::vector<std::uint8_t>* body);
  bool recoverHeader(const CaptureError& damage, CaptureError* error);
  Look lookAt(std::uint64_t at);
  bool chunkChecks(std::uint64_t at, std::uint32_t packedSize);
  bool headLooksSound(std::uint64_t at, std::uint64_t size);
  std::uint64_t endWithoutTrailingZeros(std::uint64_t size);
  std::optional<std::uint64_t> nextSoundRecord(std::uint64_t from);
  void breakAt(std::uint64_t at, const Look& look);
  bool loadChunk();
  bool decodeChunk(std::uint64_t at);
  bool parseEvent(CaptureEvent& event, std::string* why);

  std::unique_ptr<CaptureInput> input_;
  ZSTD_DCtx* dctx_ = ZSTD_createDCtx();
  std::uint64_t firstChunk_ = 0;
  std::uint64_t chunkOffset_ = 0;  // of the chunk whose events are being read
  std::uint64_t nextOffset_ = 0;   // of the chunk after it
  std::uint8_t head_[fmt::kChunkHeaderSize] = {};
  std::vector<std::uint8_t> packed_;
  std::vector<std::uint8_t> raw_;
  std::size_t rawPos_ = 0;
  std::uint32_t eventsLeft_ = 0;
  std::uint32_t eventIndex_ = 0;
  bool haveScreenInChunk_ = false;
  std::array<std::array<std::uint8_t, screen::kTransferBytes>, 2> screens_{};  // previous, current
  int current_ = 0;
  fmt::BlockPlaces places_;
  // Bytes checked while looking for readable data after damage, in this pass: a file
  // made of false starts could otherwise cost its size squared.
  std::uint64_t searched_ = 0;
  bool searchGaveUp_ = false;
};

namespace {

constexpr std::uint64_t kSearchWindow = 64 * 1024;
// The search after damage checks at most this many bytes per byte of the file (plus a
// little), which an honest file never comes near: it checks the one chunk that follows.
constexpr std::uint64_t kSearchBytesPerFileByte = 4;
constexpr std::uint64_t kSearchAllowance = 1u << 20;

bool startsWith(const std::uint8_t* bytes, std::size_t n, const std::array<std::uint8_t, 4>& magic) {
  return n >= magic.size() && std::equal(magic.begin(), magic.end(), bytes);
}

// The bytes after a chunk: another chunk, the end record, or the end of the file.
bool recordMayStartWith(const std::uint8_t* bytes, std::size_t n) {
  return n == 0 || std::equal(bytes, bytes + std::min<std::size_t>(n, 4), fmt::kChunkMagic.begin()) ||
         std::equal(bytes, bytes + std::min<std::size_t>(n, 4), fmt::kEndMagic.begin());
}

}  // namespace

bool CaptureReader::Impl::readHeader(CaptureError* error) {
  std::uint8_t fixed[fmt::kFileHeaderFixedSize];
  const std::size_t got = input_->readAt(0, fixed, sizeof fixed);
  const auto refuse = [&](std::uint64_t offset, std::string message) {
    if (error) *error = CaptureError{offset, std::move(message)};
    return false;
  };
  if (got < fmt::kFileMagic.size() || !std::equal(fmt::kFileMagic.begin(), fmt::kFileMagic.end(), fixed))
    return refuse(0, "not a capture file (no capture signature)");
  if (got < sizeof fixed) return refuse(got, "the file header is cut short");
  const std::uint16_t version = le::get16(fixed, 8);
  if (version == 0 || version > fmt::kVersion)
    return refuse(8, "capture format version " + std::to_string(version) + " is not supported (this program reads version " +
                         std::to_string(fmt::kVersion) + ")");
  header_.version = version;
  const std::uint32_t bodySize = le::get32(fixed, 12);
  CaptureError damage;
  std::vector<std::uint8_t> body;
  if (bodySize > fmt::kMaxHeaderBody) {
    damage = {12, "the header claims " + std::to_string(bodySize) + " bytes, more than a header can hold"};
  } else {
    body.resize(bodySize);
    if (input_->readAt(fmt::kFileHeaderFixedSize, body.data(), bodySize) < bodySize)
      damage = {fmt::kFileHeaderFixedSize, "the file header is cut short"};
    else if (fmt::crc32(body) != le::get32(fixed, 16))
      damage = {fmt::kFileHeaderFixedSize, "the file header is damaged (check sum mismatch)"};
    else
      parseHeaderBody(body, &damage);
  }
  if (!damage.message.empty()) return recoverHeader(damage, error);
  firstChunk_ = fmt::kFileHeaderFixedSize + bodySize;
  skipSpareHeader();
  nextOffset_ = firstChunk_;
  return true;
}

// A sound header is followed by its spare copy (version 2 on), which the events skip. A
// spare whose bytes do not hold is left to the chunk search, as damage.
void CaptureReader::Impl::skipSpareHeader() {
  if (header_.version < fmt::kFirstVersionWithSpareHeader) return;
  std::uint8_t head[fmt::kSpareHeaderHeadSize];
  if (input_->readAt(firstChunk_, head, sizeof head) < sizeof head) return;
  if (!std::equal(fmt::kSpareHeaderMagic.begin(), fmt::kSpareHeaderMagic.end(), head)) return;
  const std::uint32_t length = le::get32(std::span(head), 4);
  if (length > fmt::kMaxHeaderBody || firstChunk_ + sizeof head + length > input_->size()) return;
  firstChunk_ += sizeof head + length;
}

// The spare header at `at`, when its check sum holds; its body in `body`.
bool CaptureReader::Impl::spareHeaderAt(std::uint64_t at, std::vector<std::uint8_t>* body) {
  std::uint8_t head[fmt::kSpareHeaderHeadSize];
  if (input_->readAt(at, head, sizeof head) < sizeof head) return false;
  const std::uint32_t length = le::get32(std::span(head), 4);
  if (length > fmt::kMaxHeaderBody) return false;
  body->resize(length);
  if (input_->readAt(at + sizeof head, body->data(), length) < length) return false;
  return fmt::crc32(*body, fmt::crc32(std::span(head, 16))) == le::get32(std::span(head), 16);
}

// The header does not hold. Its spare copy gives the recording's details back; without
// one (a version 1 file, or both damaged) the events are still read from the first sound
// chunk, with an empty header. Either way the reader counts it as damage, so an export
// takes it only when salvaging, and says what happened. Nothing readable: refused.
bool CaptureReader::Impl::recoverHeader(const CaptureError& damage, CaptureError* error) {
  const std::uint64_t size = input_->size();
  const std::uint64_t searchEnd = std::min<std::uint64_t>(size, fmt::kFileHeaderFixedSize + 2 * fmt::kMaxHeaderBody + 64);
  std::vector<std::uint8_t> window;
  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> spareAt;
  for (std::uint64_t base = fmt::kFileHeaderFixedSize; base + 4 <= searchEnd && !spareAt; base += kSearchWindow) {
    window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kSearchWindow + 3, searchEnd - base)));
    window.resize(input_->readAt(base, window.data(), window.size()));
    for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
      if (!startsWith(&window[i], 4, fmt::kSpareHeaderMagic)) continue;
      if (spareHeaderAt(base + i, &body)) {
        spareAt = base + i;
        break;
      }
    }
  }
  const std::uint16_t version = header_.version;
  header_ = CaptureHeader{};
  header_.version = version;
  std::string how;
  if (spareAt) {
    CaptureError unused;
    parseHeaderBody(body, &unused);
    firstChunk_ = *spareAt + fmt::kSpareHeaderHeadSize + body.size();
    how = "; its spare copy at offset " + std::to_string(*spareAt) + " was used";
  } else {
    const std::optional<std::uint64_t> first = nextSoundRecord(fmt::kFileHeaderFixedSize);
    searched_ = 0;
    searchGaveUp_ = false;
    if (!first) {
      if (error) *error = damage;
      return false;
    }
    header_ = CaptureHeader{};
    header_.version = version;
    firstChunk_ = *first;
    how = "; no spare copy holds, so the recording's details (unit, start time) are lost";
  }
  headerDamage_ = CaptureDamage{CaptureError{damage.offset, damage.message + how}, firstChunk_};
  rewind();
  return true;
}

bool CaptureReader::Impl::parseHeaderBody(std::span<const std::uint8_t> body, CaptureError* error) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::uint64_t at = fmt::kFileHeaderFixedSize + pos;
    if (body.size() - pos < 6 || le::get32(body, pos + 2) > body.size() - pos - 6) {
      if (error) *error = CaptureError{at, "a header field runs past the end of the header"};
      return false;
    }
    const std::uint16_t tag = le::get16(body, pos);
    const auto value = body.subspan(pos + 6, le::get32(body, pos + 2));
    const std::string text(value.begin(), value.end());
    switch (tag) {
      case fmt::kTagProgramVersion: header_.programVersion = text; break;
      case fmt::kTagUnitName: header_.unitName = text; break;
      case fmt::kTagDevicePath: header_.devicePath = text; break;
      case fmt::kTagStartTime:
        if (value.size() == 8) header_.startTimeMs = static_cast<std::int64_t>(le::get64(value, 0));
        break;
      case fmt::kTagProperty:
        if (value.size() >= 4)
          header_.properties.push_back(
              UnitProperty{le::get32(value, 0), std::vector<std::uint8_t>(value.begin() + 4, value.end())});
        break;
      default: break;  // a field added later in the same version: not needed to read the events
    }
    pos += 6 + value.size();
  }
  return true;
}


// Where the file's bytes end once trailing zeros are set aside: a file system that lost
// power may have grown the file without its data ever reaching the disk.
std::uint64_t CaptureReader::Impl::endWithoutTrailingZeros(std::uint64_t size) {
  std::uint8_t window[4096];
  while (size > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof window));
    if (input_->readAt(size - n, window, n) < n) return size;
    for (std::size_t i = n; i > 0; --i)
      if (window[i - 1] != 0) return size - n + i;
    size -= n;
  }
  return 0;
}

bool CaptureReader::Impl::chunkChecks(std::uint64_t at, std::uint32_t packedSize) {
  packed_.resize(packedSize);
  if (input_->readAt(at + fmt::kChunkHeaderSize, packed_.data(), packedSize) < packedSize) return false;
  return fmt::crc32(packed_, fmt::crc32(std::span(head_, 16))) == le::get32(head_, 16);
}

CaptureReader::Impl::Look CaptureReader::Impl::lookAt(std::uint64_t at) {
  const std::uint64_t size = input_->size();
  const std::size_t got = input_->readAt(at, head_, sizeof head_);
  if (got == 0) return {Found::Cut, "the capture ends without its closing record"};
  if (startsWith(head_, got, fmt::kEndMagic)) {
    if (got < fmt::kEndRecordSize) return {Found::Cut, "the closing record is cut short"};
    if (fmt::crc32(std::span(head_, 16)) != le::get32(head_, 16))
      return {Found::Bad, "the closing record is damaged (check sum mismatch)"};
    return {Found::End, {}};
  }
  const bool chunkMagic = std::equal(head_, head_ + std::min<std::size_t>(got, 4), fmt::kChunkMagic.begin());
  if (!chunkMagic) {
    if (at >= endWithoutTrailingZeros(size)) return {Found::Cut, "the capture ends in zeros where a chunk should start"};
    return {Found::Bad, "no chunk where one should start"};
  }
  if (got < sizeof head_) return {Found::Cut, "the last chunk is cut short"};
  const std::uint32_t packedSize = le::get32(head_, 4);
  const std::uint32_t rawSize = le::get32(head_, 8);
  if (packedSize > fmt::kMaxChunkBytes || rawSize > fmt::kMaxChunkBytes)
    return {Found::Bad, "the chunk claims more bytes than a chunk can hold"};
  const std::uint64_t end = at + sizeof head_ + packedSize;
  if (end > size) return {Found::Cut, "the last chunk is cut short"};
  if (chunkChecks(at, packedSize)) return {Found::Chunk, {}};
  if (end > endWithoutTrailingZeros(size)) return {Found::Cut, "the last chunk is cut short (it ends in zeros)"};
  return {Found::Bad, "the chunk is damaged (check sum mismatch)"};
}

// A cheap look before the check sum: a sound chunk's lengths are in range, it ends
// inside the file, and a chunk, the end record or the end of the file follows it.
bool CaptureReader::Impl::headLooksSound(std::uint64_t at, std::uint64_t size) {
  if (input_->readAt(at, head_, sizeof head_) < sizeof head_) return false;
  if (startsWith(head_, sizeof head_, fmt::kEndMagic)) return fmt::crc32(std::span(head_, 16)) == le::get32(head_, 16);
  const std::uint32_t packedSize = le::get32(head_, 4);
  if (packedSize > fmt::kMaxChunkBytes || le::get32(head_, 8) > fmt::kMaxChunkBytes) return false;
  const std::uint64_t after = at + sizeof head_ + packedSize;
  if (after > size) return false;
  std::uint8_t next[4];
  if (!recordMayStartWith(next, input_->readAt(after, next, sizeof next))) return false;
  const std::uint64_t budget = kSearchBytesPerFileByte * size + kSearchAllowance;
  if (searched_ + packedSize > budget) {
    searchGaveUp_ = true;
    return false;
  }
  searched_ += packedSize;
  return chunkChecks(at, packedSize);
}

// The offset of the first sound chunk or end record at or after `from`, if any.
std::optional<std::uint64_t> CaptureReader::Impl::nextSoundRecord(std::uint64_t from) {
  const std::uint64_t size = input_->size();
  std::vector<std::uint8_t> window;
  for (std::uint64_t base = from; base + 4 <= size && !searchGaveUp_; base += kSearchWindow) {
    // Each window reaches 3 bytes into the next, so a signature across the seam is seen.
    window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kSearchWindow + 3, size - base)));
    window.resize(input_->readAt(base, window.data(), window.size()));
    searched_ += window.size();
    for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
      if (window[i] != 'Q' || window[i + 1] != 'X') continue;
      if (!startsWith(&window[i], 4, fmt::kChunkMagic) && !startsWith(&window[i], 4, fmt::kEndMagic)) continue;
      if (headLooksSound(base + i, size)) return base + i;
      if (searchGaveUp_) break;
    }
  }
  return std::nullopt;
}

void CaptureReader::Impl::skipDamage(std::uint64_t offset, std::string message, std::uint64_t resumeAt) {
  ++damageCount_;
  if (damages_.size() < kDamagesKept) damages_.push_back(CaptureDamage{CaptureError{offset, std::move(message)}, resumeAt});
  nextOffset_ = resumeAt;
}

// Reading met something that is not a sound chunk. With sound data after it, that is
// damage to skip; without, the file was cut short there, or its last part is damaged.
void CaptureReader::Impl::breakAt(std::uint64_t at, const Look& look) {
  if (const std::optional<std::uint64_t> resume = nextSoundRecord(at + 1)) {
    // Sound data after it: what looked like a cut end is a length that does not hold.
    skipDamage(at, look.found == Found::Cut ? "the chunk's length runs past the chunks after it (damaged)" : look.why,
               *resume);
    return;
  }
  if (searchGaveUp_)
    stop(CaptureEnd::Damaged, at, look.why + "; the rest of the file holds too many false starts to search");
  else
    stop(look.found == Found::Cut ? CaptureEnd::CutShort : CaptureEnd::Damaged, at, look.why);
}

bool CaptureReader::Impl::decodeChunk(std::uint64_t at) {
  const std::uint32_t rawSize = le::get32(head_, 8);
  raw_.resize(rawSize);
  const std::size_t n = ZSTD_decompressDCtx(dctx_, raw_.data(), raw_.size(), packed_.data(), packed_.size());
  chunkOffset_ = at;
  nextOffset_ = at + fmt::kChunkHeaderSize + packed_.size();
  rawPos_ = 0;
  eventIndex_ = 0;
  haveScreenInChunk_ = false;
  if (ZSTD_isError(n) || n != rawSize) {
    // Its length held, so the next chunk is where it says: only this one is lost.
    raw_.clear();
    eventsLeft_ = 0;
    skipDamage(at, "the chunk does not decompress to its stated size", nextOffset_);
    return false;
  }
  eventsLeft_ = le::get32(head_, 12);
  return true;
}

// Loads the next sound chunk, skipping damage; false once the file has ended (end_ says how).
bool CaptureReader::Impl::loadChunk() {
  while (end_ == CaptureEnd::Reading) {
    const std::uint64_t at = nextOffset_;
    const Look look = lookAt(at);
    switch (look.found) {
      case Found::End: {
        end_ = CaptureEnd::Complete;
        endRecordAt_ = at;
        const std::uint64_t end = endWithoutTrailingZeros(input_->size());
        bytesAfterEnd_ = end > at + fmt::kEndRecordSize ? end - at - fmt::kEndRecordSize : 0;
        return false;
      }
      case Found::Chunk:
        if (decodeChunk(at)) return true;
        break;
      default: breakAt(at, look); break;
    }
  }
  return false;
}

bool CaptureReader::Impl::parseEvent(CaptureEvent& event, std::string* why) {
  const auto bad = [&](const char* what) {
    *why = "event " + std::to_string(eventIndex_) + " of the chunk " + what;
    return false;
  };
  const std::size_t left = raw_.size() - rawPos_;
  if (left < fmt::kEventHeadSize) return bad("is cut short");
  const std::uint8_t* p = raw_.data() + rawPos_;
  const std::span<const std::uint8_t> head(p, fmt::kEventHeadSize);
  event.kind = static_cast<EventKind>(head[0]);
  event.timeUs = le::get64(head, 1);
  p += fmt::kEventHeadSize;
  std::size_t rest = left - fmt::kEventHeadSize;
  if (event.kind == EventKind::Screen) {
    if (rest < fmt::kScreenFixedSize + screen::kTransferBytes) return bad("is cut short");
    const std::span<const std::uint8_t> fixed(p, fmt::kScreenFixedSize);
    const bool delta = (fixed[0] & fmt::kScreenDelta) != 0;
    if (delta && !haveScreenInChunk_) return bad("refers to a screen before the chunk's first");
    event.screen.succeeded = (fixed[0] & fmt::kScreenSucceeded) != 0;
    event.screen.bytesReturned = le::get32(fixed, 1);
    event.screen.transferEnd = static_cast<std::uint8_t>(fixed[0] >> fmt::kScreenEndShift);
    const std::span<const std::uint8_t> stored(p + fmt::kScreenFixedSize, screen::kTransferBytes);
    // The screen before stays where it is until this one is decoded next to it.
    auto& previous = screens_[current_];
    auto& decoded = screens_[current_ ^ 1];
    if (delta) {
      places_.learn(previous);
      fmt::undoDelta(stored, previous, places_, decoded.data());
    } else {
      std::memcpy(decoded.data(), stored.data(), screen::kTransferBytes);
    }
    current_ ^= 1;
    haveScreenInChunk_ = true;
    event.screen.data = std::span<const std::uint8_t, screen::kTransferBytes>(decoded);
    rawPos_ += fmt::kEventHeadSize + fmt::kScreenFixedSize + screen::kTransferBytes;
    ++screensRead_;
    return true;
  }
  if (event.kind != EventKind::Command) return bad("is of an unknown kind");
  if (rest < fmt::kCommandFixedSize) return bad("is cut short");
  CommandEvent& c = event.command;
  const std::span<const std::uint8_t> fixed(p, fmt::kCommandFixedSize);
  if (fixed[0] > static_cast<std::uint8_t>(CommandKind::Number)) return bad("is a command of an unknown kind");
  c.kind = static_cast<CommandKind>(fixed[0]);
  c.ok = fixed[1] != 0;
  c.bytesReturned = le::get32(fixed, 2);
  const std::uint32_t recordSize = le::get32(fixed, 6);
  p += fmt::kCommandFixedSize;
  rest -= fmt::kCommandFixedSize;
  if (recordSize > fmt::kMaxCommandRecord || rest < std::size_t(recordSize) + 4) return bad("is cut short");
  c.record.assign(p, p + recordSize);
  p += recordSize;
  rest -= recordSize + 4;
  const std::uint32_t logSize = le::get32(std::span(p, 4), 0);
  p += 4;
  if (logSize > fmt::kMaxLogLine || rest < logSize) return bad("is cut short");
  c.logLine.assign(reinterpret_cast<const char*>(p), logSize);
  rawPos_ = static_cast<std::size_t>(p + logSize - raw_.data());
  return true;
}

bool CaptureReader::Impl::next(CaptureEvent& event) {
  while (end_ == CaptureEnd::Reading) {
    if (eventsLeft_ > 0) {
      std::string why;
      if (parseEvent(event, &why)) {
        --eventsLeft_;
        ++eventIndex_;
        return true;
      }
      // The chunk's check sum held, so the next chunk is where it said: the rest of
      // this one is lost, nothing after it.
      eventsLeft_ = 0;
      rawPos_ = raw_.size();
      skipDamage(chunkOffset_, why, nextOffset_);
      continue;
    }
    if (rawPos_ != raw_.size()) {
      rawPos_ = raw_.size();
      skipDamage(chunkOffset_, "the chunk holds bytes after its last event", nextOffset_);
    }
    if (!loadChunk()) return false;
  }
  return false;
}

void CaptureReader::Impl::rewind() {
  end_ = CaptureEnd::Reading;
  error_ = {};
  nextOffset_ = firstChunk_;
  raw_.clear();
  rawPos_ = 0;
  eventsLeft_ = 0;
  screensRead_ = 0;
  damages_.clear();
  damageCount_ = 0;
  searched_ = 0;
  searchGaveUp_ = false;
  bytesAfterEnd_ = 0;
  // Every pass starts past a damaged header, so every pass says so.
  if (headerDamage_) skipDamage(headerDamage_->error.offset, headerDamage_->error.message, headerDamage_->resumedAt);
}

CaptureReader::CaptureReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptureReader::~CaptureReader() = default;

std::unique_ptr<CaptureReader> CaptureReader::open(const std::string& path, CaptureError* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = CaptureError{0, "cannot open " + path + ": " + std::strerror(errno)};
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(std::make_unique<FileInput>(fd));
  if (!impl->readHeader(error)) return nullptr;
  return std::unique_ptr<CaptureReader>(new CaptureReader(std::move(impl)));
}

std::unique_ptr<CaptureReader> CaptureReader::fromMemory(std::span<const std::uint8_t> bytes, CaptureError* error) {
  auto impl = std::make_unique<Impl>(std::make_unique<MemoryInput>(bytes));
  if (!impl->readHeader(error)) return nullptr;
  return std::unique_ptr<CaptureReader>(new CaptureReader(std::move(impl)));
}

bool CaptureReader::looksLikeCapture(std::span<const std::uint8_t> prefix) {
  return prefix.size() >= fmt::kFileMagic.size() &&
         std::equal(fmt::kFileMagic.begin(), fmt::kFileMagic.end(), prefix.begin());
}

const CaptureHeader& CaptureReader::header() const { return impl_->header_; }
bool CaptureReader::next(CaptureEvent& event) { return impl_->next(event); }
CaptureEnd CaptureReader::end() const { return impl_->end_; }
const CaptureError& CaptureReader::error() const { return impl_->error_; }
std::uint64_t CaptureReader::screensRead() const { return impl_->screensRead_; }
const std::vector<CaptureDamage>& CaptureReader::damages() const { return impl_->damages_; }
std::uint64_t CaptureReader::damageCount() const { return impl_->damageCount_; }
std::uint64_t CaptureReader::bytesAfterEnd() const { return impl_->bytesAfterEnd_; }

std::string CaptureReader::afterEndNote() const {
  if (impl_->bytesAfterEnd_ == 0) return {};
  return "offset " + std::to_string(impl_->endRecordAt_ + format::kEndRecordSize) + ": " +
         std::to_string(impl_->bytesAfterEnd_) +
         " bytes after the end record were not read (written there by another program?)";
}
void CaptureReader::rewind() { impl_->rewind(); }

}  // namespace qx::record
