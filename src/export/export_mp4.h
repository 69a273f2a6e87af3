#pragma once
// An MP4 video of the screens in H.264, through FFmpeg's libraries: full colour (4:4:4,
// the High 4:4:4 profile) where the encoder has it, so that one-pixel detail keeps its
// colour at 1:1 too, else 4:2:0; at the screens' own pace (each frame carries its arrival time,
// in milliseconds). The file is written beside its name and takes the name only when
// the video is complete.

#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "export/picture_sink.h"
#include "record/whole_file.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace qx::record {

class Mp4Sink : public PictureSink {
 public:
  // `compatible`: H.264 4:2:0 in the High profile, which every player and browser plays,
  // at the cost of one-pixel colour detail; else 4:4:4 where the encoder offers it.
  explicit Mp4Sink(const QString& path, bool compatible = false);
  ~Mp4Sink() override;

  bool Write(const IndexedPicture& picture, std::int64_t startMicroseconds,
             std::int64_t durationMicroseconds) override;
  bool Finish() override;
  QString Error() const override { return FError; }
  void Abandon() override;

 private:
  bool Start(const IndexedPicture& picture);
  bool OpenEncoder(int width, int height);
  bool OpenMuxer();
  bool PutFrame(const IndexedPicture& picture, std::int64_t startMicroseconds, std::int64_t durationMicroseconds);
  bool FillFrame(const IndexedPicture& picture);
  bool Encode(AVFrame* frame);
  bool Fail(const QString& what, int averror = 0);
  void Release();
  static int WritePacket(void* opaque, std::uint8_t* bytes, int length);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  WholeFile FFile;
  AVCodecContext* FEncoder = nullptr;
  AVFormatContext* FMuxer = nullptr;
  AVIOContext* FOutput = nullptr;
  AVStream* FStream = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  std::map<std::int64_t, std::int64_t> FDurations;  // by presentation time, until encoded
  std::int64_t FLastPts = -1;
  bool FFailed = false;
  bool FFullColour = false;  // 4:4:4: a colour sample for every pixel
  bool FCompatible = false;
  QString FError;
};

}  // namespace qx::record
