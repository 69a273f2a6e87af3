#include "export/export_mp4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QLoggingCategory>

#include <algorithm>
#include <array>

#include "export/export_run.h"
#include "view/palette.h"
#include "view/screen_format.h"

namespace qx::record {

Q_LOGGING_CATEGORY(lcExport, "qx.export")

namespace {

constexpr AVRational kMilliseconds{1, 1000};
constexpr int kIoBufferBytes = 1 << 16;

QString AvErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return QString::fromLocal8Bit(text);
}

std::int64_t Milliseconds(std::int64_t microseconds) { return AddTimes(microseconds, 500) / 1000; }

// A frame's duration, and the reordering offset of a frame the encoder moved behind a
// later one, are 32 bits of the track's time scale: 37 hours, less a few frames' worth.
// An hour stays far inside that, and repeating a still picture costs next to nothing.
constexpr std::int64_t kLongestFrameMicroseconds = 3600LL * 1'000'000;

// The 16 screen colours in the video's colours: BT.601, limited range, as the stream
// is marked. The pictures hold nothing else, so no general converter is needed.
struct Yuv {
  int y, u, v;
};

constexpr int Round(double value) { return static_cast<int>(value + 0.5); }

constexpr Yuv ToYuv(QRgb rgb) {
  const double r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
  return {Round(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
          Round(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
          Round(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

constexpr std::array<Yuv, screen::kColourCount> MakeScreenYuv() {
  std::array<Yuv, screen::kColourCount> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = ToYuv(view::ScreenPalette[i]);
  return table;
}

constexpr std::array<Yuv, screen::kColourCount> kScreenYuv = MakeScreenYuv();

bool Offers(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return false;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

}  // namespace

Mp4Sink::Mp4Sink(const QString& path, bool compatible) : FFile(path), FCompatible(compatible) {
  // The encoder's statistics are no news to the user; its errors still show.
  static const bool quiet = [] {
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
}

Mp4Sink::~Mp4Sink() { Abandon(); }

void Mp4Sink::Abandon() {
  Release();
  FFile.Abandon();
}

void Mp4Sink::Release() {
  av_packet_free(&FPacket);
  av_frame_free(&FFrame);
  avcodec_free_context(&FEncoder);
  if (FMuxer) {
    avformat_free_context(FMuxer);
    FMuxer = nullptr;
  }
  if (FOutput) {
    av_freep(&FOutput->buffer);
    avio_context_free(&FOutput);
  }
}

bool Mp4Sink::Fail(const QString& what, int averror) {
  FFailed = true;
  // A failed write of ours names the system's reason; the muxer only hears that it failed.
  if (FFile.Failed()) {
    FError = FFile.Error();
  } else {
    const QString reason = averror < 0 ? AvErrorText(averror) : QString();
    FError = QStringLiteral("cannot write %1: %2")
                 .arg(FFile.FileName(), reason.isEmpty() ? what : what + QStringLiteral(": ") + reason);
  }
  FFile.Abandon();
  qCWarning(lcExport).noquote() << FError;
  return false;
}

int Mp4Sink::WritePacket(void* opaque, std::uint8_t* bytes, int length) {
  auto* file = static_cast<WholeFile*>(opaque);
  return length >= 0 && file->Write(bytes, static_cast<std::size_t>(length)) ? length : AVERROR(EIO);
}

// The muxer comes back to the start to fill in sizes once the frames are out.
std::int64_t Mp4Sink::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<WholeFile*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return file->Size();
    case SEEK_SET: break;
    case SEEK_CUR: offset += file->Position(); break;
    case SEEK_END: offset += file->Size(); break;
    default: return AVERROR(EINVAL);
  }
  return file->Seek(offset) ? offset : AVERROR(EIO);
}

bool Mp4Sink::OpenEncoder(int width, int height) {
  // Debian's FFmpeg carries x264; any other H.264 encoder will do where it does not.
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) return Fail(QStringLiteral("this FFmpeg has no H.264 encoder"));
  FEncoder = avcodec_alloc_context3(codec);
  if (!FEncoder) return Fail(QStringLiteral("no memory for the encoder"), AVERROR(ENOMEM));
  FEncoder->width = width;
  FEncoder->height = height;
  // At 1:1 a digit's stroke is one pixel wide: with a colour sample per 2 x 2 pixels its
  // yellow washes out to white (about 25 dB). A colour sample per pixel keeps it.
  FFullColour = !FCompatible && Offers(codec, AV_PIX_FMT_YUV444P);
  FEncoder->pix_fmt = FFullColour ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
  if (!FFullColour && !FCompatible) qCInfo(lcExport, "the H.264 encoder has no 4:4:4; the video's colours are shared by 2 x 2 pixels");
  FEncoder->time_base = kMilliseconds;
  FEncoder->framerate = {25, 1};  // the usual pace; frames still carry their own times
  FEncoder->gop_size = 250;
  // Frames in the order they are shown: a frame moved behind a later one carries its
  // offset in 32 bits of the track's time scale, which a screen that stayed for hours
  // overflows (and screens that change little gain next to nothing from it anyway).
  FEncoder->max_b_frames = 0;
  FEncoder->colorspace = AVCOL_SPC_SMPTE170M;
  FEncoder->color_primaries = AVCOL_PRI_SMPTE170M;
  FEncoder->color_trc = AVCOL_TRC_SMPTE170M;
  FEncoder->color_range = AVCOL_RANGE_MPEG;
  FEncoder->thread_count = 0;
  if (FMuxer->oformat->flags & AVFMT_GLOBALHEADER) FEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Flat colours with sharp edges: a high constant quality tuned for fidelity keeps a
  // screen above 40 dB at either scale in 4:4:4 (in 4:2:0 only at 2:1), and a typical
  // screen of flat areas costs few bits at that quality anyway.
  if (FFullColour) av_opt_set(FEncoder->priv_data, "profile", "high444", 0);
  if (FCompatible) av_opt_set(FEncoder->priv_data, "profile", "high", 0);
  av_opt_set(FEncoder->priv_data, "preset", "veryfast", 0);
  av_opt_set(FEncoder->priv_data, "crf", "8", 0);
  av_opt_set(FEncoder->priv_data, "tune", "psnr", 0);
  const int opened = avcodec_open2(FEncoder, codec, nullptr);
  if (opened < 0) return Fail(QStringLiteral("cannot open the H.264 encoder"), opened);
  return true;
}

bool Mp4Sink::OpenMuxer() {
  FStream = avformat_new_stream(FMuxer, nullptr);
  if (!FStream) return Fail(QStringLiteral("no memory for the stream"), AVERROR(ENOMEM));
  FStream->time_base = kMilliseconds;
  int status = avcodec_parameters_from_context(FStream->codecpar, FEncoder);
  if (status < 0) return Fail(QStringLiteral("stream"), status);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return Fail(QStringLiteral("no memory for the output"), AVERROR(ENOMEM));
  FOutput = avio_alloc_context(buffer, kIoBufferBytes, 1, &FFile, nullptr, WritePacket, Seek);
  if (!FOutput) {
    av_free(buffer);
    return Fail(QStringLiteral("no memory for the output"), AVERROR(ENOMEM));
  }
  FMuxer->pb = FOutput;
  status = avformat_write_header(FMuxer, nullptr);
  if (status < 0) return Fail(QStringLiteral("header"), status);
  return true;
}

bool Mp4Sink::Start(const IndexedPicture& picture) {
  if (!FFile.Open()) return Fail(QStringLiteral("open"));
  // H.264 in 4:2:0 needs even sides; the screen's are, at either scale.
  if (picture.width % 2 != 0 || picture.height % 2 != 0) return Fail(QStringLiteral("odd picture size"));
  const int status = avformat_alloc_output_context2(&FMuxer, nullptr, "mp4", nullptr);
  if (status < 0 || !FMuxer) return Fail(QStringLiteral("this FFmpeg cannot write MP4"), status);
  if (!OpenEncoder(picture.width, picture.height)) return false;
  FFrame = av_frame_alloc();
  FPacket = av_packet_alloc();
  if (!FFrame || !FPacket) return Fail(QStringLiteral("no memory for frames"), AVERROR(ENOMEM));
  FFrame->format = FEncoder->pix_fmt;
  FFrame->width = picture.width;
  FFrame->height = picture.height;
  const int allocated = av_frame_get_buffer(FFrame, 0);
  if (allocated < 0) return Fail(QStringLiteral("no memory for frames"), allocated);
  return OpenMuxer();
}

bool Mp4Sink::FillFrame(const IndexedPicture& picture) {
  // The encoder may still hold the last frame's buffer as a reference.
  const int writable = av_frame_make_writable(FFrame);
  if (writable < 0) return Fail(QStringLiteral("frame"), writable);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* from = picture.Row(y);
    std::uint8_t* luma = FFrame->data[0] + static_cast<std::ptrdiff_t>(y) * FFrame->linesize[0];
    for (int x = 0; x < picture.width; ++x) luma[x] = kScreenYuv[from[x] & 0x0f].y;
  }
  if (FFullColour) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* from = picture.Row(y);
      std::uint8_t* u = FFrame->data[1] + static_cast<std::ptrdiff_t>(y) * FFrame->linesize[1];
      std::uint8_t* v = FFrame->data[2] + static_cast<std::ptrdiff_t>(y) * FFrame->linesize[2];
      for (int x = 0; x < picture.width; ++x) {
        const Yuv& c = kScreenYuv[from[x] & 0x0f];
        u[x] = static_cast<std::uint8_t>(c.u);
        v[x] = static_cast<std::uint8_t>(c.v);
      }
    }
    return true;
  }
  // Each chroma sample covers 2 x 2 pixels: their mean, rounded (at 2:1 they are one
  // screen pixel, so the colour is exact).
  for (int y = 0; y < picture.height / 2; ++y) {
    const std::uint8_t* top = picture.Row(2 * y);
    const std::uint8_t* bottom = picture.Row(2 * y + 1);
    std::uint8_t* u = FFrame->data[1] + static_cast<std::ptrdiff_t>(y) * FFrame->linesize[1];
    std::uint8_t* v = FFrame->data[2] + static_cast<std::ptrdiff_t>(y) * FFrame->linesize[2];
    for (int x = 0; x < picture.width / 2; ++x) {
      const Yuv& a = kScreenYuv[top[2 * x] & 0x0f];
      const Yuv& b = kScreenYuv[top[2 * x + 1] & 0x0f];
      const Yuv& c = kScreenYuv[bottom[2 * x] & 0x0f];
      const Yuv& d = kScreenYuv[bottom[2 * x + 1] & 0x0f];
      u[x] = static_cast<std::uint8_t>((a.u + b.u + c.u + d.u + 2) / 4);
      v[x] = static_cast<std::uint8_t>((a.v + b.v + c.v + d.v + 2) / 4);
    }
  }
  return true;
}

bool Mp4Sink::Encode(AVFrame* frame) {
  int status = avcodec_send_frame(FEncoder, frame);
  if (status < 0) return Fail(QStringLiteral("encode"), status);
  for (;;) {
    status = avcodec_receive_packet(FEncoder, FPacket);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) return Fail(QStringLiteral("encode"), status);
    const auto duration = FDurations.find(FPacket->pts);
    if (duration != FDurations.end()) {
      FPacket->duration = duration->second;
      FDurations.erase(duration);
    }
    av_packet_rescale_ts(FPacket, FEncoder->time_base, FStream->time_base);
    FPacket->stream_index = FStream->index;
    status = av_interleaved_write_frame(FMuxer, FPacket);
    if (status < 0) return Fail(QStringLiteral("write"), status);
  }
}

bool Mp4Sink::Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
                    std::int64_t durationMicroseconds) {
  if (FFailed) return false;
  if (!FEncoder && !Start(picture)) return false;
  // The track counts a frame's times in 32 bits of its own time scale, which holds a day
  // and a half: a longer stay is the same picture again, so the timeline stays true.
  const std::int64_t end = AddTimes(startMicroseconds, std::max<std::int64_t>(durationMicroseconds, 0));
  std::int64_t start = startMicroseconds;
  while (end - start > kLongestFrameMicroseconds) {
    if (!PutFrame(picture, start, kLongestFrameMicroseconds)) return false;
    start += kLongestFrameMicroseconds;
  }
  return PutFrame(picture, start, end - start);
}

bool Mp4Sink::PutFrame(const IndexedPicture& picture, std::int64_t startMicroseconds,
                       std::int64_t durationMicroseconds) {
  // Times in whole milliseconds must still rise from frame to frame.
  const std::int64_t pts = std::max(Milliseconds(startMicroseconds), FLastPts + 1);
  const std::int64_t end = std::max(Milliseconds(AddTimes(startMicroseconds, durationMicroseconds)), pts + 1);
  FLastPts = pts;
  FDurations[pts] = end - pts;
  if (!FillFrame(picture)) return false;
  FFrame->pts = pts;
  return Encode(FFrame);
}

bool Mp4Sink::Finish() {
  if (FFailed) return false;
  if (!FEncoder) {
    FFailed = true;
    FError = QStringLiteral("no screens to write to %1").arg(FFile.FileName());
    return false;
  }
  if (!Encode(nullptr)) return false;
  const int status = av_write_trailer(FMuxer);
  if (status < 0) return Fail(QStringLiteral("end"), status);
  avio_flush(FOutput);
  if (FOutput->error < 0) return Fail(QStringLiteral("end"), FOutput->error);
  if (!FFile.Commit()) return Fail(QStringLiteral("end"));
  Release();
  return true;
}

}  // namespace qx::record
