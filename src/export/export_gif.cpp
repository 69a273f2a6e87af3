#include "export/export_gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "export/export_run.h"
#include "view/palette.h"
#include "view/screen_format.h"

namespace qx::record {

namespace {

std::int64_t Hundredths(std::int64_t microseconds) { return AddTimes(microseconds, 5'000) / 10'000; }

// Players show a delay of 0 or 1 hundredth as a tenth of a second.
constexpr std::int64_t kShortestDelay = 2;
constexpr std::int64_t kLongestDelay = 0xffff;

// The screen colours, in a table of `size` entries (16 or 32); the rest stay black.
ColorMapObject* MakeColourMap(int size) {
  std::array<GifColorType, 2 * screen::kColourCount> colours{};
  for (std::size_t i = 0; i < screen::kColourCount; ++i) {
    const QRgb rgb = view::ScreenPalette[i];
    colours[i] = {static_cast<GifByteType>(qRed(rgb)), static_cast<GifByteType>(qGreen(rgb)),
                  static_cast<GifByteType>(qBlue(rgb))};
  }
  return GifMakeMapObject(size, colours.data());
}

}  // namespace

GifSink::GifSink(const QString& path) : FFile(path) {}

GifSink::~GifSink() { Abandon(); }

// An unfinished GIF never replaces anything: the file drops it uncommitted.
void GifSink::Abandon() {
  if (FGif) {
    int error = 0;
    EGifCloseFile(FGif, &error);
    FGif = nullptr;
  }
  FFile.Abandon();
}

int GifSink::WriteBytes(GifFileType* gif, const unsigned char* bytes, int length) {
  auto* file = static_cast<WholeFile*>(gif->UserData);
  return length >= 0 && file->Write(bytes, static_cast<std::size_t>(length)) ? length : 0;
}

bool GifSink::Fail(const QString& what, int gifError) {
  FFailed = true;
  // A failed write of ours, with the system's reason, says more than the library's
  // "failed to write".
  FError = FFile.Failed() ? FFile.Error()
                          : QStringLiteral("cannot write %1: %2: %3")
                                .arg(FFile.FileName(), what, QString::fromLatin1(GifErrorString(gifError)));
  FFile.Abandon();
  return false;
}

bool GifSink::Start(const IndexedPicture& picture) {
  if (!FFile.Open()) {
    FFailed = true;
    FError = FFile.Error();
    return false;
  }
  int error = 0;
  FGif = EGifOpen(&FFile, WriteBytes, &error);
  if (!FGif) return Fail(QStringLiteral("start"), error);
  ColorMapObject* map = MakeColourMap(screen::kColourCount);
  EGifSetGifVersion(FGif, true);  // frame delays need the 89a format
  const int status = EGifPutScreenDesc(FGif, picture.width, picture.height, 4, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) return Fail(QStringLiteral("screen"), FGif->Error);
  return PutLoopForever();
}

// The application extension that players read as "play in a loop".
bool GifSink::PutLoopForever() {
  static const unsigned char kName[] = "NETSCAPE2.0";
  static const unsigned char kLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(FGif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(FGif, 11, kName) == GIF_ERROR || EGifPutExtensionBlock(FGif, 3, kLoop) == GIF_ERROR ||
      EGifPutExtensionTrailer(FGif) == GIF_ERROR)
    return Fail(QStringLiteral("loop"), FGif->Error);
  return true;
}

bool GifSink::PutControl(int hundredths, int transparent) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // each frame draws over the one before
  control.DelayTime = hundredths;
  control.TransparentColor = transparent;
  GifByteType bytes[4];
  const std::size_t length = EGifGCBToExtension(&control, bytes);
  if (EGifPutExtension(FGif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) == GIF_ERROR)
    return Fail(QStringLiteral("delay"), FGif->Error);
  return true;
}

GifSink::Rect GifSink::ChangedRect(const IndexedPicture& picture) const {
  if (FPrevious.pixels.empty()) return {0, 0, picture.width, picture.height};
  int top = 0;
  int bottom = picture.height - 1;
  const auto rowBytes = static_cast<std::size_t>(picture.width);
  while (top <= bottom && std::memcmp(picture.Row(top), FPrevious.Row(top), rowBytes) == 0) ++top;
  // Nothing changed: a one-pixel frame repeats a pixel, so the frame and its delay stay.
  if (top > bottom) return {0, 0, 1, 1};
  while (std::memcmp(picture.Row(bottom), FPrevious.Row(bottom), rowBytes) == 0) --bottom;
  int left = picture.width;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* now = picture.Row(y);
    const std::uint8_t* before = FPrevious.Row(y);
    int x = 0;
    while (x < left && now[x] == before[x]) ++x;
    left = std::min(left, x);
    int r = picture.width - 1;
    while (r > right && now[r] == before[r]) --r;
    right = std::max(right, r);
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// The 16 colours fill the 4-bit table, so the transparent index is one that no
// changed pixel of this frame needs; a typical frame changes a few colours only. A
// frame that changes all 16 gets a table of 32 of its own, whose index 16 is free.
int GifSink::UnusedColour(const IndexedPicture& picture, const Rect& rect) const {
  if (FPrevious.pixels.empty()) return NO_TRANSPARENT_COLOR;
  unsigned used = 0;
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const std::uint8_t* now = picture.Row(y);
    const std::uint8_t* before = FPrevious.Row(y);
    for (int x = rect.left; x < rect.left + rect.width; ++x)
      if (now[x] != before[x]) used |= 1u << (now[x] & 0x0f);
  }
  for (int colour = 0; colour < screen::kColourCount; ++colour)
    if (!(used & (1u << colour))) return colour;
  return screen::kColourCount;
}

bool GifSink::PutRect(const IndexedPicture& picture, const Rect& rect, int transparent) {
  ColorMapObject* ownMap = transparent >= screen::kColourCount ? MakeColourMap(2 * screen::kColourCount) : nullptr;
  const int status = EGifPutImageDesc(FGif, rect.left, rect.top, rect.width, rect.height, false, ownMap);
  GifFreeMapObject(ownMap);
  // giflib keeps a copy of a frame's own table after writing it, and does not free every
  // such copy: the table is in the file now, and the frame's coding has its depth already.
  if (FGif->Image.ColorMap) {
    GifFreeMapObject(FGif->Image.ColorMap);
    FGif->Image.ColorMap = nullptr;
  }
  if (status == GIF_ERROR) return Fail(QStringLiteral("frame"), FGif->Error);
  FLine.resize(static_cast<std::size_t>(rect.width));
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const std::uint8_t* now = picture.Row(y) + rect.left;
    if (transparent == NO_TRANSPARENT_COLOR) {
      std::memcpy(FLine.data(), now, FLine.size());
    } else {
      // Runs of one index, wherever nothing changed, are what LZW packs best.
      const std::uint8_t* before = FPrevious.Row(y) + rect.left;
      for (int x = 0; x < rect.width; ++x)
        FLine[static_cast<std::size_t>(x)] = now[x] == before[x] ? static_cast<std::uint8_t>(transparent) : now[x];
    }
    if (EGifPutLine(FGif, FLine.data(), rect.width) == GIF_ERROR) return Fail(QStringLiteral("frame"), FGif->Error);
  }
  return true;
}

bool GifSink::PutFrame(const IndexedPicture& picture, int hundredths) {
  const Rect rect = ChangedRect(picture);
  const int transparent = UnusedColour(picture, rect);
  if (!PutControl(hundredths, transparent) || !PutRect(picture, rect, transparent)) return false;
  FPrevious = picture;
  return true;
}

// A delay beyond the format's reach is the same picture again; no part is left shorter
// than a player keeps.
bool GifSink::PutRun(const IndexedPicture& picture, std::int64_t hundredths) {
  while (hundredths > kLongestDelay) {
    const std::int64_t part = std::min(kLongestDelay, hundredths - kShortestDelay);
    if (!PutFrame(picture, static_cast<int>(part))) return false;
    hundredths -= part;
  }
  return PutFrame(picture, static_cast<int>(std::max<std::int64_t>(hundredths, 0)));
}

bool GifSink::Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
                    std::int64_t durationMicroseconds) {
  if (FFailed) return false;
  if (!FGif && !Start(picture)) return false;
  // A picture is written once the next one says it stays long enough to be seen; a
  // shorter one is replaced by the next, which keeps its start, so the time stays true.
  // A run long enough is held back one more step: the last run may need some of its time.
  if (!FPending.shown) {
    FPending.start = Hundredths(startMicroseconds);
  } else if (FPending.Length() >= kShortestDelay) {
    if (FHeld.shown && !PutRun(FHeld.picture, FHeld.Length())) return false;
    FHeld = std::move(FPending);
    FPending.start = FHeld.end;
  }
  FPending.picture = picture;
  FPending.shown = true;
  FPending.end = std::max(Hundredths(AddTimes(startMicroseconds, durationMicroseconds)), FPending.start);
  return true;
}

bool GifSink::Finish() {
  if (FFailed) return false;
  if (!FGif) {
    FFailed = true;
    FError = QStringLiteral("no screens to write to %1").arg(FFile.FileName());
    return false;
  }
  // The last picture has no next one to give way to, yet must stay as long as a player
  // can show. It takes that time from the run before it, or, where that run would
  // become too short itself, takes over that run's start: the whole stays as long as the
  // screens did, never longer.
  if (FPending.Length() < kShortestDelay && FHeld.shown) {
    const std::int64_t need = kShortestDelay - FPending.Length();
    if (FHeld.Length() - need >= kShortestDelay) {
      FHeld.end -= need;
      FPending.start = FHeld.end;
    } else {
      FPending.start = FHeld.start;
      FHeld.shown = false;
    }
  }
  if (FHeld.shown && !PutRun(FHeld.picture, FHeld.Length())) return false;
  if (!PutRun(FPending.picture, FPending.Length())) return false;
  FHeld.shown = false;
  FPending.shown = false;
  int error = 0;
  const int status = EGifCloseFile(FGif, &error);
  FGif = nullptr;
  if (status == GIF_ERROR) return Fail(QStringLiteral("end"), error);
  if (!FFile.Commit()) {
    FFailed = true;
    FError = FFile.Error();
    return false;
  }
  return true;
}

}  // namespace qx::record
