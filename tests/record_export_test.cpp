// Exports of a screen sequence, read back with the formats' own libraries: every GIF
// frame and PNG file equals the reference picture pixel for pixel, the H.264 video comes
// within 40 dB at either scale and keeps the screens' pace, and a failure or a cancel never
// leaves a half-made file under the output's name.

#include <gtest/gtest.h>

#include <gif_lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <numeric>
#include <memory>

#include "export/export_gif.h"
#include "export/export_inputs.h"
#include "export/export_mp4.h"
#include "export/export_name.h"
#include "export/export_png.h"
#include "export/export_run.h"
#include "record/capture_writer.h"
#include "record_export_support.h"

namespace {

using qx::record::ExportOptions;
using qx::record::ExportOutcome;
using qx::record::RunExport;
using qx::record::test::MemoryFrameSource;
using qx::record::test::ScaledDifferences;
using qx::record::test::Sequence;

class Export : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.filePath(name); }

  ExportOutcome run(qx::record::PictureSink& sink, int scale) {
    MemoryFrameSource source(sequence.screens);
    ExportOptions options;
    options.scale = scale;
    return RunExport(source, sink, options);
  }

  const Sequence sequence = qx::record::test::MakeSequence();
  QTemporaryDir dir;
};

// --- GIF ---

struct GifFrame {
  QImage picture;  // the whole picture after this frame is drawn over the ones before
  int delay = 0;   // hundredths of a second
  int redrawn = 0;  // pixels the frame draws in the colour they had already
};

// Reads every frame back with giflib, drawing each over the ones before as the file's
// disposal asks; a transparent pixel leaves the one below.
std::vector<GifFrame> ReadGif(const QString& file, QString* problem) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(QFile::encodeName(file).constData(), &error);
  if (!gif) {
    *problem = QString::fromLatin1(GifErrorString(error));
    return {};
  }
  std::vector<GifFrame> frames;
  if (DGifSlurp(gif) == GIF_ERROR) {
    *problem = QString::fromLatin1(GifErrorString(gif->Error));
  } else {
    QImage canvas(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(gif, i, &control);
      const GifImageDesc& at = image.ImageDesc;
      int redrawn = 0;
      for (int y = 0; y < at.Height; ++y)
        for (int x = 0; x < at.Width; ++x) {
          const int index = image.RasterBits[y * at.Width + x];
          if (index == control.TransparentColor) continue;
          const GifColorType c = map->Colors[index];
          const QRgb colour = qRgb(c.Red, c.Green, c.Blue);
          if (canvas.pixel(at.Left + x, at.Top + y) == colour) ++redrawn;
          canvas.setPixel(at.Left + x, at.Top + y, colour);
        }
      frames.push_back({canvas.copy(), control.DelayTime, redrawn});
      if (control.DisposalMode != DISPOSE_DO_NOT && control.DisposalMode != DISPOSAL_UNSPECIFIED)
        *problem = QStringLiteral("frame %1 asks for disposal %2").arg(i).arg(control.DisposalMode);
    }
  }
  DGifCloseFile(gif, &error);
  return frames;
}

class ExportAtScale : public Export, public ::testing::WithParamInterface<int> {};

TEST_P(ExportAtScale, EveryGifFrameIsTheScreenAsDrawn) {
  const int scale = GetParam();
  qx::record::GifSink sink(path("out.gif"));
  const ExportOutcome outcome = run(sink, scale);
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();

  QString problem;
  const std::vector<GifFrame> frames = ReadGif(path("out.gif"), &problem);
  ASSERT_EQ(problem, QString());
  ASSERT_EQ(frames.size(), sequence.screens.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].picture.size(), QSize(320 * scale, 234 * scale));
    EXPECT_EQ(ScaledDifferences(sequence.pictures[i], scale,
                                [&](int x, int y) { return frames[i].picture.pixel(x, y); }),
              QString())
        << "frame " << i;
  }
}

TEST_P(ExportAtScale, EveryNumberedPngIsTheScreenAsDrawn) {
  const int scale = GetParam();
  QString problem;
  const auto numbered = qx::record::NumberedName::Parse(path("frame-%03d.png"), &problem);
  ASSERT_TRUE(numbered) << problem.toStdString();
  qx::record::PngSequenceSink sink(*numbered);
  const ExportOutcome outcome = run(sink, scale);
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();

  for (std::size_t i = 0; i < sequence.screens.size(); ++i) {
    const QString name = path(QStringLiteral("frame-%1.png").arg(i + 1, 3, 10, QChar('0')));
    const QImage image(name, "PNG");
    ASSERT_EQ(image.size(), QSize(320 * scale, 234 * scale)) << name.toStdString();
    EXPECT_EQ(ScaledDifferences(sequence.pictures[i], scale, [&](int x, int y) { return image.pixel(x, y); }),
              QString())
        << name.toStdString();
  }
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("frame-%1.png").arg(sequence.screens.size() + 1, 3, 10, QChar('0')))));
}

// Inside a frame's changed rectangle, what did not change is left to the frame below:
// that is what keeps a GIF of a live screen small.
TEST_P(ExportAtScale, GifFramesDrawOnlyThePixelsThatChanged) {
  const int scale = GetParam();
  qx::record::GifSink sink(path("out.gif"));
  ASSERT_EQ(run(sink, scale).result, ExportOutcome::Result::Done);
  QString problem;
  const std::vector<GifFrame> frames = ReadGif(path("out.gif"), &problem);
  ASSERT_EQ(frames.size(), sequence.screens.size()) << problem.toStdString();
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].redrawn, 0) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Scales, ExportAtScale, ::testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });

TEST_F(Export, GifDelaysFollowTheArrivalTimesWithoutDrift) {
  // Arrival times 0, 40, 80, 135, 160, 205, 240, 281 ms; the last screen stays as long
  // as the one before it (41 ms). Rounded on the running time: 0, 4, 8, 14, 16, 21, 24,
  // 28, end 32 hundredths.
  qx::record::GifSink sink(path("out.gif"));
  ASSERT_EQ(run(sink, 1).result, ExportOutcome::Result::Done);
  QString problem;
  const std::vector<GifFrame> frames = ReadGif(path("out.gif"), &problem);
  std::vector<int> delays;
  for (const GifFrame& frame : frames) delays.push_back(frame.delay);
  EXPECT_EQ(delays, (std::vector<int>{4, 4, 6, 2, 5, 3, 4, 4}));
}

// Screens that each differ from the one before, at the given arrival times.
Sequence DistinctScreens(const std::vector<std::int64_t>& times) {
  Sequence sequence;
  for (std::size_t i = 0; i < times.size(); ++i)
    sequence.Add(qx::sim::encodeScreen(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(i * 5))), times[i]);
  return sequence;
}

struct GifTimingCase {
  const char* name;
  std::vector<std::int64_t> arrivals;  // microseconds
  std::vector<int> delays;             // hundredths of a second, frame by frame
  std::vector<std::size_t> shows;      // the screen each frame shows
};

class GifTiming : public Export, public ::testing::WithParamInterface<GifTimingCase> {};

// Whatever the gaps, the frames add up to the arrival times (to the hundredth), the
// whole lasts as long as the screens did (the last staying as long as the gap before
// it), and each frame shows its screen exactly.
TEST_P(GifTiming, FramesKeepTheTimelineAPlayerShows) {
  const GifTimingCase& c = GetParam();
  const Sequence screens = DistinctScreens(c.arrivals);
  MemoryFrameSource source(screens.screens);
  qx::record::GifSink sink(path("out.gif"));
  ASSERT_EQ(RunExport(source, sink, {}).result, ExportOutcome::Result::Done);

  QString problem;
  const std::vector<GifFrame> frames = ReadGif(path("out.gif"), &problem);
  ASSERT_EQ(problem, QString());
  std::vector<int> delays;
  for (const GifFrame& frame : frames) delays.push_back(frame.delay);
  EXPECT_EQ(delays, c.delays);
  const std::int64_t last = c.arrivals.back();
  const std::int64_t end = last + (c.arrivals.size() > 1 ? last - c.arrivals[c.arrivals.size() - 2] : 40'000);
  EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), std::int64_t{0}), (end + 5'000) / 10'000)
      << "the animation's length";
  ASSERT_EQ(frames.size(), c.shows.size());
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(ScaledDifferences(screens.pictures[c.shows[i]], 1, [&](int x, int y) { return frames[i].picture.pixel(x, y); }),
              QString())
        << "frame " << i;
}

const GifTimingCase kGifTimings[] = {
    // 700 s is 70000 hundredths, beyond the format's 65535: the first screen is
    // repeated, and the screens after it still start at 700 s.
    {"LongGapRepeatsThePicture", {0, 700'000'000, 700'040'000}, {65535, 4465, 4, 4}, {0, 0, 1, 2}},
    // A part left at 1 hundredth would be held for 10.
    {"LongGapLeavesNoShortPart", {0, 655'360'000, 655'400'000}, {65534, 2, 4, 4}, {0, 0, 1, 2}},
    // Screens 5 ms apart: the last of them takes over the start of the first; the end
    // of the run and the screen after it stay where they were.
    {"ShortIntervalsGiveWayToTheLaterScreen", {0, 40'000, 45'000, 50'000, 90'000}, {4, 5, 4}, {0, 3, 4}},
    // The last run would stay 1 hundredth: it stays 2, as long as a player can show,
    // taken from the screen before it, so the whole still ends at 5 hundredths.
    {"ShortEndStaysVisibleWithinTheTimeline", {0, 40'000, 45'000}, {3, 2}, {0, 2}},
    {"ShortEndsAfterAShortRunStayWithinTheTimeline", {0, 40'000, 41'000, 42'000, 43'000}, {2, 2}, {0, 4}},
    // The screen before cannot spare the time: the last one takes over its start.
    {"ShortEndTakesOverAShortScreenBeforeIt", {0, 20'000, 25'000}, {3}, {2}},
};

INSTANTIATE_TEST_SUITE_P(Gaps, GifTiming, ::testing::ValuesIn(kGifTimings),
                         [](const auto& info) { return std::string(info.param.name); });

// --- captures ---

TEST_F(Export, CaptureGivesEveryScreenAtItsRecordedPace) {
  // The first screen came half a second into the recording; commands lie between screens.
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 500'000), "");
  qx::record::ExportInputs inputs = qx::record::OpenExportInputs({path("in.qxcap")});
  ASSERT_TRUE(inputs.source) << inputs.error.toStdString();
  EXPECT_EQ(inputs.source->ScreenCount(), static_cast<std::int64_t>(sequence.screens.size()));
  qx::record::GifSink sink(path("out.gif"));
  const ExportOutcome outcome = RunExport(*inputs.source, sink, {});
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();

  QString problem;
  const std::vector<GifFrame> frames = ReadGif(path("out.gif"), &problem);
  ASSERT_EQ(frames.size(), sequence.screens.size()) << problem.toStdString();
  std::vector<int> delays;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    delays.push_back(frames[i].delay);
    EXPECT_EQ(ScaledDifferences(sequence.pictures[i], 1, [&](int x, int y) { return frames[i].picture.pixel(x, y); }),
              QString())
        << "frame " << i;
  }
  EXPECT_EQ(delays, (std::vector<int>{4, 4, 6, 2, 5, 3, 4, 4}));
}

// The capture this program is still writing has no end record yet: its note says so
// and how many screens the export holds, where a capture left so says it was cut short.
TEST_F(Export, ACaptureStillBeingRecordedIsNotCalledCutShort) {
  ASSERT_EQ(qx::record::test::WriteCapture(path("now.qxcap"), sequence.screens, 0), "");
  QFile file(path("now.qxcap"));
  ASSERT_TRUE(file.resize(file.size() - 20));  // as it stands before its end record
  const QString count = QString::number(sequence.screens.size());

  const qx::record::ExportInputs running = qx::record::OpenExportInputs({path("now.qxcap")}, path("now.qxcap"));
  ASSERT_TRUE(running.source) << running.error.toStdString();
  EXPECT_EQ(running.notes, QStringList{path("now.qxcap") + " is still being recorded; the export holds the " +
                                       count + " screens written so far"});

  const qx::record::ExportInputs left = qx::record::OpenExportInputs({path("now.qxcap")}, path("other.qxcap"));
  ASSERT_EQ(left.notes.size(), 1);
  EXPECT_TRUE(left.notes[0].contains("was cut short")) << left.notes[0].toStdString();
}

// Keeps only the times a sink is given.
class TimingSink : public qx::record::PictureSink {
 public:
  bool Write(const qx::record::IndexedPicture&, std::int64_t start, std::int64_t duration) override {
    starts.push_back(start);
    durations.push_back(duration);
    return true;
  }
  bool Finish() override { return true; }
  QString Error() const override { return {}; }
  std::vector<std::int64_t> starts, durations;
};

TEST_F(Export, DumpsAndCapturesPlayAsOneSequenceInTheirOrder) {
  auto dump = [&](const char* name, std::size_t screen) {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(sequence.screens[screen].bytes.data()), 39936);
    return file.fileName();
  };
  // The capture holds screens arriving 0, 40, 80 and 135 ms after its first.
  const std::vector<qx::record::test::Screen> four(sequence.screens.begin(), sequence.screens.begin() + 4);
  ASSERT_EQ(qx::record::test::WriteCapture(path("mid.bin"), four, 2'000'000), "");
  qx::record::ExportInputs inputs =
      qx::record::OpenExportInputs({dump("a.bin", 0), dump("b.bin", 1), path("mid.bin"), dump("c.bin", 7)});
  ASSERT_TRUE(inputs.source) << inputs.error.toStdString();
  EXPECT_EQ(inputs.source->ScreenCount(), 7);
  TimingSink sink;
  ASSERT_EQ(RunExport(*inputs.source, sink, {}).result, ExportOutcome::Result::Done);
  // Dumps at 25 a second; the capture goes on 40 ms after the last dump at its own pace,
  // and the dump after it follows its last screen by that screen's last interval (55 ms).
  EXPECT_EQ(sink.starts, (std::vector<std::int64_t>{0, 40'000, 80'000, 120'000, 160'000, 215'000, 270'000}));
  EXPECT_EQ(sink.durations.back(), 55'000);
}

// --- MP4 ---

struct DecodedVideo {
  QString codec;
  int pixelFormat = -1;  // AVPixelFormat of the stream
  int profile = -1;
  std::vector<QImage> frames;
  std::vector<std::int64_t> millisecondsAt;
  QString problem;
};

// Decodes every frame back to RGB with FFmpeg's own decoder and colour conversion
// (without `pictures`, only the frames' times).
DecodedVideo DecodeVideo(const QString& file, bool pictures = true) {
  DecodedVideo video;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, QFile::encodeName(file).constData(), nullptr, nullptr) < 0) {
    video.problem = QStringLiteral("cannot open");
    return video;
  }
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) {
    video.problem = QStringLiteral("no video stream");
    avformat_close_input(&format);
    return video;
  }
  video.codec = QString::fromLatin1(codec->name);
  const AVRational timeBase = format->streams[stream]->time_base;
  video.pixelFormat = format->streams[stream]->codecpar->format;
  video.profile = format->streams[stream]->codecpar->profile;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* convert = nullptr;
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      video.millisecondsAt.push_back(av_rescale_q(frame->best_effort_timestamp, timeBase, {1, 1000}));
      if (!pictures) continue;
      QImage rgb(frame->width, frame->height, QImage::Format_RGB32);
      convert = sws_getCachedContext(convert, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr,
                                     nullptr);
      std::uint8_t* to[] = {rgb.bits()};
      const int stride[] = {static_cast<int>(rgb.bytesPerLine())};
      sws_scale(convert, frame->data, frame->linesize, 0, frame->height, to, stride);
      video.frames.push_back(rgb);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder, packet);
      take();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  take();
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return video;
}

double Psnr(const qx::view::test::RgbPicture& expected, int scale, const QImage& image) {
  double squares = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb want = expected.pixels[static_cast<std::size_t>((y / scale) * 320 + x / scale)];
      const QRgb got = image.pixel(x, y);
      for (int shift : {0, 8, 16}) {
        const double d = static_cast<int>((want >> shift) & 0xff) - static_cast<int>((got >> shift) & 0xff);
        squares += d * d;
      }
    }
  const double mse = squares / (3.0 * image.width() * image.height());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One-pixel detail (the digits) keeps its colour at 1:1 as well as at 2:1.
TEST_P(ExportAtScale, Mp4IsCloseToEveryScreenAndKeepsItsTime) {
  const int scale = GetParam();
  qx::record::Mp4Sink sink(path("out.mp4"));
  const ExportOutcome outcome = run(sink, scale);
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();

  const DecodedVideo video = DecodeVideo(path("out.mp4"));
  ASSERT_EQ(video.problem, QString());
  EXPECT_EQ(video.codec, QStringLiteral("h264"));
  ASSERT_EQ(video.frames.size(), sequence.screens.size());
  for (std::size_t i = 0; i < video.frames.size(); ++i) {
    ASSERT_EQ(video.frames[i].size(), QSize(320 * scale, 234 * scale));
    EXPECT_GE(Psnr(sequence.pictures[i], scale, video.frames[i]), 40.0) << "frame " << i;
    EXPECT_EQ(video.millisecondsAt[i] - video.millisecondsAt[0], sequence.screens[i].timeMicroseconds / 1000)
        << "frame " << i;
  }
}

// The compatible MP4: 4:2:0 in the High profile, which browsers play, at some cost in
// fidelity at 1:1; the default keeps 4:4:4.
TEST_F(Export, ACompatibleMp4IsHighProfile420) {
  for (const bool compatible : {false, true}) {
    SCOPED_TRACE(compatible ? "compatible" : "full colour");
    qx::record::Mp4Sink sink(path("out.mp4"), compatible);
    const ExportOutcome outcome = run(sink, 2);
    ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();
    const DecodedVideo video = DecodeVideo(path("out.mp4"));
    ASSERT_EQ(video.problem, QString());
    EXPECT_EQ(video.pixelFormat, compatible ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P);
    EXPECT_EQ(video.profile, compatible ? FF_PROFILE_H264_HIGH : FF_PROFILE_H264_HIGH_444_PREDICTIVE);
    ASSERT_EQ(video.frames.size(), sequence.screens.size());
    for (std::size_t i = 0; i < video.frames.size(); ++i)
      EXPECT_GE(Psnr(sequence.pictures[i], 2, video.frames[i]), 35.0) << "frame " << i;
  }
}

// ffprobe is how a user checks a video; it comes with FFmpeg's programs, which the
// build does not need, so this test runs as a test of its own that skips without it.
TEST_F(Export, Mp4AsFfprobeSeesIt) {
  const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  if (ffprobe.isEmpty()) GTEST_SKIP() << "ffprobe not found";
  qx::record::Mp4Sink sink(path("out.mp4"));
  ASSERT_EQ(run(sink, 2).result, ExportOutcome::Result::Done);

  QProcess probe;
  probe.start(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,nb_read_frames,width,height:format=duration", "-of",
                        "default=noprint_wrappers=1", path("out.mp4")});
  ASSERT_TRUE(probe.waitForFinished(60000));
  const QString report = QString::fromLatin1(probe.readAllStandardOutput());
  EXPECT_TRUE(report.contains("codec_name=h264")) << report.toStdString();
  EXPECT_TRUE(report.contains("width=640") && report.contains("height=468")) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("nb_read_frames=%1").arg(sequence.screens.size()))) << report.toStdString();
  // The screens span 281 ms and the last stays 41 ms more.
  const qsizetype at = report.indexOf("duration=");
  ASSERT_GE(at, 0) << report.toStdString();
  EXPECT_NEAR(report.mid(at + 9).section(u'\n', 0, 0).toDouble(), 0.322, 0.002) << report.toStdString();
}

// --- times from anywhere in a capture's range ---

// Reads only the delays of a GIF's frames (a long GIF's pictures need not be held).
std::vector<int> GifDelays(const QString& file, QString* problem) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(QFile::encodeName(file).constData(), &error);
  if (!gif) {
    *problem = QString::fromLatin1(GifErrorString(error));
    return {};
  }
  std::vector<int> delays;
  if (DGifSlurp(gif) == GIF_ERROR) *problem = QString::fromLatin1(GifErrorString(gif->Error));
  for (int i = 0; *problem == QString() && i < gif->ImageCount; ++i) {
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    delays.push_back(control.DelayTime);
  }
  DGifCloseFile(gif, &error);
  return delays;
}

// Screens recorded at the given times (microseconds on the recorder's clock, any 64 bits).
std::string WriteCaptureAt(const QString& path, const std::vector<std::uint64_t>& times) {
  std::string error;
  std::unique_ptr<qx::record::CaptureSink> sink = qx::record::createFileSink(path.toStdString(), &error);
  if (!sink) return error;
  qx::record::CaptureWriter writer(std::move(sink), qx::record::WriterOptions{2, 3});
  bool ok = writer.begin(qx::record::CaptureHeader{});
  for (std::size_t i = 0; ok && i < times.size(); ++i) {
    const auto bytes = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(i * 5)));
    ok = writer.addScreen(times[i], true, qx::screen::kTransferBytes,
                          std::span<const std::uint8_t, qx::screen::kTransferBytes>(bytes.data(), bytes.size()));
  }
  ok = ok && writer.finish();
  return ok ? std::string() : writer.errorText();
}

constexpr std::int64_t kHour = 3600LL * 1'000'000;
constexpr std::int64_t kWeek = 7 * 24 * kHour;

// A capture whose clock starts near the top of the signed range, has a gap of 40 hours
// (beyond what one MP4 frame can stay) and then jumps to the top of the unsigned range:
// both formats keep the 40 hours, the jump is shortened to a week and said.
class ExportTimes : public Export {
 protected:
  void SetUp() override {
    Export::SetUp();
    const std::uint64_t start = (1ull << 63) - 100'000'000;
    ASSERT_EQ(WriteCaptureAt(path("in.qxcap"), {start, start + 40'000, start + 40'000 + 40 * kHour, ~0ull - 1}), "");
  }
  ExportOutcome ExportTo(qx::record::PictureSink& sink) {
    qx::record::ExportInputs inputs = qx::record::OpenExportInputs({path("in.qxcap")});
    EXPECT_TRUE(inputs.source) << inputs.error.toStdString();
    if (!inputs.source) return {};
    return RunExport(*inputs.source, sink, {});
  }
};

TEST_F(ExportTimes, GifKeepsTheLongGapAndShortensTheJump) {
  qx::record::GifSink sink(path("out.gif"));
  const ExportOutcome outcome = ExportTo(sink);
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();
  EXPECT_EQ(outcome.notes, QStringList{"a gap of more than 7 days between two screens was shortened to 7 days"});
  QString problem;
  const std::vector<int> delays = GifDelays(path("out.gif"), &problem);
  ASSERT_EQ(problem, QString());
  // 4 hundredths, then 40 hours, then a week twice (the last screen stays as long as
  // the gap before it), each long stay split into delays the format holds.
  std::int64_t total = 0;
  for (const int delay : delays) total += delay;
  EXPECT_EQ(total, 4 + (40 * kHour + 2 * kWeek) / 10'000);
  ASSERT_FALSE(delays.empty());
  EXPECT_EQ(delays.front(), 4);
}

TEST_F(ExportTimes, Mp4KeepsTheLongGapAndShortensTheJump) {
  qx::record::Mp4Sink sink(path("out.mp4"));
  const ExportOutcome outcome = ExportTo(sink);
  ASSERT_EQ(outcome.result, ExportOutcome::Result::Done) << outcome.error.toStdString();
  EXPECT_EQ(outcome.notes, QStringList{"a gap of more than 7 days between two screens was shortened to 7 days"});
  const DecodedVideo video = DecodeVideo(path("out.mp4"), /*pictures=*/false);
  ASSERT_EQ(video.problem, QString());
  ASSERT_GE(video.millisecondsAt.size(), 4u);
  // Each screen's first frame at its time; the repeats of a long stay in between.
  const std::int64_t base = video.millisecondsAt.front();
  std::vector<std::int64_t> starts;
  for (const std::int64_t at : video.millisecondsAt) starts.push_back(at - base);
  for (const std::int64_t want : {std::int64_t{0}, std::int64_t{40}, 40 + 40 * kHour / 1000, 40 + (40 * kHour + kWeek) / 1000})
    EXPECT_NE(std::find(starts.begin(), starts.end(), want), starts.end()) << "no frame starts at " << want << " ms";
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GT(starts[i], starts[i - 1]);
    EXPECT_LE(starts[i] - starts[i - 1], kHour / 1000) << "a frame longer than the exporter makes";
  }
}

// --- failures ---

using SinkMaker = std::function<std::unique_ptr<qx::record::PictureSink>(const QString& path)>;

struct SinkCase {
  const char* name;
  const char* file;
  SinkMaker make;
};

const SinkCase kSinks[] = {
    {"Gif", "out.gif", [](const QString& p) { return std::make_unique<qx::record::GifSink>(p); }},
    {"Mp4", "out.mp4", [](const QString& p) { return std::make_unique<qx::record::Mp4Sink>(p); }},
    {"LastPng", "out.png", [](const QString& p) { return std::make_unique<qx::record::LastPictureSink>(p, "PNG"); }},
};

class ExportFailure : public Export, public ::testing::WithParamInterface<SinkCase> {
 protected:
  // An older file under the output's name, which no failed export may touch.
  QByteArray placeOldFile(const QString& name) {
    QFile old(name);
    EXPECT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the file that was there before");
    return "the file that was there before";
  }
  static QByteArray contentOf(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

TEST_P(ExportFailure, DamagedInputLeavesTheOldFileAsItWas) {
  const QString out = path(GetParam().file);
  const QByteArray before = placeOldFile(out);
  const auto sink = GetParam().make(out);
  MemoryFrameSource source(sequence.screens, 4);
  const ExportOutcome outcome = RunExport(source, *sink, {});
  EXPECT_EQ(outcome.result, ExportOutcome::Result::InputFailed);
  EXPECT_EQ(outcome.error, QStringLiteral("screen 4 is damaged"));
  EXPECT_EQ(contentOf(out), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left behind";
}

TEST_P(ExportFailure, CancelStopsSoonAndLeavesTheOldFileAsItWas) {
  const QString out = path(GetParam().file);
  const QByteArray before = placeOldFile(out);
  const auto sink = GetParam().make(out);
  std::atomic<bool> cancel = false;
  int calls = 0;
  ExportOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::int64_t, std::int64_t) {
    if (++calls == 3) cancel = true;
  };
  MemoryFrameSource source(sequence.screens);
  const ExportOutcome outcome = RunExport(source, *sink, options);
  EXPECT_EQ(outcome.result, ExportOutcome::Result::Cancelled);
  EXPECT_EQ(outcome.screens, 3);
  EXPECT_EQ(contentOf(out), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left behind";
}

TEST_P(ExportFailure, UnwritableFolderIsAWriteFailureThatNamesTheFile) {
  const QString out = path(QStringLiteral("missing-folder/") + GetParam().file);
  const auto sink = GetParam().make(out);
  MemoryFrameSource source(sequence.screens);
  const ExportOutcome outcome = RunExport(source, *sink, {});
  EXPECT_EQ(outcome.result, ExportOutcome::Result::WriteFailed);
  EXPECT_TRUE(outcome.error.contains(out)) << outcome.error.toStdString();
}

TEST_P(ExportFailure, NoScreensWritesNothing) {
  const QString out = path(GetParam().file);
  const auto sink = GetParam().make(out);
  const std::vector<qx::record::test::Screen> none;
  MemoryFrameSource source(none);
  EXPECT_EQ(RunExport(source, *sink, {}).result, ExportOutcome::Result::InputFailed);
  EXPECT_FALSE(QFile::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Sinks, ExportFailure, ::testing::ValuesIn(kSinks),
                         [](const auto& info) { return std::string(info.param.name); });

// --- output names ---

struct NameCase {
  const char* path;
  const char* fileForSeven;  // the name of screen 7, or nullptr when refused
};

class NumberedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(NumberedNames, TakeOnlyOnePlainNumber) {
  QString error;
  const auto choice = qx::record::ChooseOutput(QString::fromUtf8(GetParam().path), &error);
  if (!GetParam().fileForSeven) {
    EXPECT_FALSE(choice);
    EXPECT_FALSE(error.isEmpty());
    return;
  }
  ASSERT_TRUE(choice) << error.toStdString();
  ASSERT_EQ(choice->kind, qx::record::OutputKind::PngPerScreen);
  EXPECT_EQ(choice->numbered->FileName(7), QString::fromUtf8(GetParam().fileForSeven));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NumberedNames,
    ::testing::Values(NameCase{"frame-%05d.png", "frame-00007.png"}, NameCase{"%d.PNG", "7.PNG"},
                      NameCase{"a/b-%3i.png", "a/b-  7.png"}, NameCase{"%u-shot.png", "7-shot.png"},
                      NameCase{"%0d.png", "7.png"}, NameCase{"%20d.png", "                   7.png"},
                      NameCase{"%s.png", nullptr}, NameCase{"%n.png", nullptr}, NameCase{"%x.png", nullptr},
                      NameCase{"%%d.png", nullptr}, NameCase{"%d-%d.png", nullptr}, NameCase{"%-5d.png", nullptr},
                      NameCase{"%.5d.png", nullptr}, NameCase{"%ld.png", nullptr}, NameCase{"%21d.png", nullptr},
                      NameCase{"%999999999d.png", nullptr}, NameCase{"%*d.png", nullptr},
                      NameCase{"%d/frame.png", nullptr}, NameCase{"frame-%05d.gif", nullptr},
                      NameCase{"frame-%.png", nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace

namespace {

// The files of a numbered export: a name that held a file keeps it until the export
// commits; taking back removes only what the export created and says only what it did,
// also when the folder was moved away meanwhile.
TEST(NumberedFiles, TakingBackLeavesTheFolderAsItWasAndSaysWhatItDid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto content = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  };
  const QString folder = dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto name = [&](int n) { return QDir(folder).filePath(QStringLiteral("%1.bin").arg(n)); };
  {
    QFile old(name(2));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  {
    qx::record::NumberedFiles files;
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(files.Write(name(n), "new", 3), "");
    EXPECT_EQ(content(name(2)), "old") << "replaced before the export is whole";
    EXPECT_EQ(files.TakeBack(), "; the 2 files written before it were removed; "
                                "the files that were there before are kept as they were");
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"2.bin"});
  EXPECT_EQ(content(name(2)), "old");
  {
    qx::record::NumberedFiles files;
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(files.Write(name(n), "new", 3), "");
    QString error;
    ASSERT_TRUE(files.Commit(&error)) << error.toStdString();
  }
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(content(name(n)), "new") << n;
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
  {
    qx::record::NumberedFiles files;
    ASSERT_EQ(files.Write(name(7), "new", 3), "");
    ASSERT_EQ(files.Write(name(8), "new", 3), "");
    ASSERT_TRUE(QDir().rename(folder, dir.filePath("moved")));
    const QString said = files.TakeBack();
    EXPECT_TRUE(said.startsWith("; 2 of the files it wrote could not be removed (No such file or directory)"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("were removed")) << said.toStdString();
  }
}

}  // namespace
