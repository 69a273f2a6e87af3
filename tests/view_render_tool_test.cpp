// The command-line renderer, run as a separate program: dumps in, a picture file out,
// and refusals that leave no file behind.

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <string>
#include <vector>

#include "sim/screen_generator.h"
#include "record_export_support.h"
#include "view_reference.h"

namespace {

using qx::view::test::Buffer;
using qx::view::test::kReferenceColours;
using qx::view::test::RgbPicture;

struct ToolRun {
  int exitCode = -1;
  QString output;  // stdout and stderr together
};

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = qEnvironmentVariable("QX4470_RENDER_TOOL");
    if (tool.isEmpty()) GTEST_SKIP() << "QX4470_RENDER_TOOL is not set (run through ctest)";
    ASSERT_TRUE(dir.isValid());
  }

  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QString writeDump(const char* name, const Buffer& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return file.fileName();
  }

  ToolRun run(const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << "the tool did not finish";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
  }

  static QString differences(const RgbPicture& expected, const QImage& image) {
    if (image.size() != QSize(320, 234)) return QStringLiteral("image is %1 x %2").arg(image.width()).arg(image.height());
    qx::view::Surface surface(320, 234);
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 320; ++x) surface.SetPixel(x, y, image.pixel(x, y));
    return qx::view::test::differences(expected, surface);
  }

  QString tool;
  QTemporaryDir dir;
};

RgbPicture coloursOf(const qx::sim::IndexPicture& picture) {
  RgbPicture rgb;
  for (int i = 0; i < qx::screen::kPixelCount; ++i) rgb.pixels[i] = kReferenceColours[picture.pixels[i]];
  return rgb;
}

TEST_F(RenderTool, WritesTheComposedPictureAsBmpOrPng) {
  const qx::sim::IndexPicture screen = qx::sim::composeTypicalScreen(3);
  const QString dump = writeDump("screen.bin", qx::sim::encodeScreen(screen, qx::sim::BlockOrder::Shuffled, 4));

  // A name without a suffix is a BMP too.
  for (const char* name : {"out.bmp", "out.png", "OUT.PNG", "OUT.BMP", "out"}) {
    const ToolRun result = run({path(name), dump});
    ASSERT_EQ(result.exitCode, 0) << name << ": " << result.output.toStdString();
    const QByteArray format = QString::fromLatin1(name).endsWith(QLatin1String("png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
    const QImage image(path(name), format.constData());
    EXPECT_EQ(differences(coloursOf(screen), image), QString()) << name;
  }
}

TEST_F(RenderTool, LaterDumpsDrawOverEarlierOnesStartingFromBlack) {
  const qx::sim::IndexPicture first = qx::sim::composeTypicalScreen(0);
  const Buffer firstDump = qx::sim::encodeScreen(first);
  // The second dump carries only some blocks; the third is skipped by its marker.
  std::vector<int> indices(qx::screen::kBlockCount, 624);
  for (int n = 200; n < 260; ++n) indices[n] = n - 150;
  const Buffer partial = qx::view::test::makeBuffer(indices, 31);
  Buffer skipped = qx::view::test::makeBuffer(qx::view::test::indicesInOrder(), 32);
  skipped[0] = qx::screen::kSkipMarker;

  RgbPicture expected = coloursOf(first);
  qx::view::test::referenceDecode(partial, expected);

  const ToolRun result = run({path("out.bmp"), writeDump("a.bin", firstDump), writeDump("b.bin", partial),
                          writeDump("c.bin", skipped)});
  ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
  EXPECT_EQ(differences(expected, QImage(path("out.bmp"), "BMP")), QString());

  // A lone partial dump shows black where no block reached.
  RgbPicture overBlack;
  qx::view::test::referenceDecode(partial, overBlack);
  ASSERT_EQ(run({path("alone.bmp"), path("b.bin")}).exitCode, 0);
  EXPECT_EQ(differences(overBlack, QImage(path("alone.bmp"), "BMP")), QString());
}

TEST_F(RenderTool, WritesEveryScreenAsNumberedPngsAnAnimationOrAVideo) {
  std::vector<RgbPicture> expected;
  QStringList dumps;
  RgbPicture picture;
  for (int n = 0; n < 3; ++n) {
    const Buffer bytes = qx::view::test::makeBuffer(qx::view::test::indicesInOrder(), 50 + n);
    qx::view::test::referenceDecode(bytes, picture);
    expected.push_back(picture);
    dumps << writeDump(("d" + std::to_string(n) + ".bin").c_str(), bytes);
  }

  ASSERT_EQ(run(QStringList{"--scale", "2", path("f-%03d.png")} + dumps).exitCode, 0);
  for (int n = 0; n < 3; ++n) {
    const QImage image(path(("f-00" + std::to_string(n + 1) + ".png").c_str()), "PNG");
    ASSERT_EQ(image.size(), QSize(640, 468)) << n;
    EXPECT_EQ(differences(expected[n], image.scaled(320, 234)), QString()) << n;
  }
  EXPECT_FALSE(QFile::exists(path("f-004.png")));

  ASSERT_EQ(run(QStringList{path("a.gif")} + dumps).exitCode, 0);
  QImageReader gif(path("a.gif"), "GIF");
  EXPECT_EQ(gif.imageCount(), 3);
  EXPECT_EQ(gif.size(), QSize(320, 234));

  ASSERT_EQ(run(QStringList{path("a.mp4")} + dumps).exitCode, 0);
  QFile video(path("a.mp4"));
  ASSERT_TRUE(video.open(QIODevice::ReadOnly));
  EXPECT_EQ(video.read(8).mid(4), QByteArray("ftyp")) << "not an MP4 file";
}

struct RefusalCase {
  const char* name;
  std::vector<const char*> options;   // before OUT
  const char* out;                    // in the test's folder
  std::vector<std::size_t> dumpSizes;  // dumps written before the run; SIZE_MAX: missing file
  const char* mention;                 // what the message must name
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RenderToolRefusal : public RenderTool, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RenderToolRefusal, ExitsWithTwoAndWritesNothing) {
  QStringList arguments;
  for (const char* option : GetParam().options) arguments << QString::fromUtf8(option);
  arguments << path(GetParam().out);
  QStringList inputs;
  int n = 0;
  for (std::size_t size : GetParam().dumpSizes) {
    const std::string name = "dump" + std::to_string(n++) + ".bin";
    inputs << name.c_str();
    if (size == SIZE_MAX) {
      arguments << path(name.c_str());
      continue;
    }
    Buffer bytes = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
    bytes.resize(size, 0x11);
    arguments << writeDump(name.c_str(), bytes);
  }
  const ToolRun result = run(arguments);
  EXPECT_EQ(result.exitCode, 2);
  for (const QString& file : QDir(dir.path()).entryList(QDir::Files))
    EXPECT_TRUE(inputs.contains(file)) << "the tool wrote " << file.toStdString();
  EXPECT_TRUE(result.output.contains(QString::fromUtf8(GetParam().mention))) << result.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    BadDumps, RenderToolRefusal,
    ::testing::Values(RefusalCase{"OneByteShort", {}, "out.bmp", {39935}, "39935"},
                      RefusalCase{"OneByteLong", {}, "out.bmp", {39937}, "39937"},
                      RefusalCase{"Empty", {}, "out.bmp", {0}, "dump0.bin"},
                      RefusalCase{"LastOfSeveralIsBad", {}, "out.bmp", {39936, 39936, 100}, "dump2.bin"},
                      RefusalCase{"Missing", {}, "out.bmp", {39936, SIZE_MAX}, "dump1.bin"},
                      RefusalCase{"BadDumpBeforeAnAnimation", {}, "out.gif", {39936, 39936, 100}, "dump2.bin"},
                      RefusalCase{"BadDumpBeforeAVideo", {"--scale", "2"}, "out.mp4", {39936, 5}, "dump1.bin"},
                      RefusalCase{"BadDumpBeforeNumberedFiles", {}, "f-%05d.png", {39936, 39937}, "dump1.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BadArguments, RenderToolRefusal,
    ::testing::Values(RefusalCase{"ScaleThree", {"--scale", "3"}, "out.gif", {39936}, "--scale takes 1 or 2"},
                      RefusalCase{"ScaleMissing", {"--scale"}, "out.gif", {}, "--scale takes 1 or 2"},
                      RefusalCase{"UnknownOption", {"--fast"}, "out.gif", {39936}, "--fast"},
                      RefusalCase{"StringConversion", {}, "f-%s.png", {39936}, "f-%s.png"},
                      RefusalCase{"WriteConversion", {}, "f-%n.png", {39936}, "f-%n.png"},
                      RefusalCase{"TwoNumbers", {}, "f-%d-%d.png", {39936}, "only one"},
                      RefusalCase{"HugeWidth", {}, "f-%2000000000d.png", {39936}, "width up to 20"},
                      RefusalCase{"NumberedGif", {}, "f-%d.gif", {39936}, "must end in .png"},
                      // Names whose suffix promises a format the tool does not write.
                      RefusalCase{"JpegName", {}, "out.jpg", {39936}, "cannot write .jpg files"},
                      RefusalCase{"AviName", {"--scale", "2"}, "out.AVI", {39936}, "MP4 (.mp4)"},
                      RefusalCase{"DumpSuffix", {}, "out.bin", {39936}, "cannot write .bin files"},
                      RefusalCase{"CompatibleGif", {"--compatible"}, "out.gif", {39936}, "--compatible is for an MP4"}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that is one of the inputs, under any of its names, would replace it.
TEST_F(RenderTool, RefusesToWriteOverAnInput) {
  const Buffer bytes = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  // Inputs are told apart by their content: a dump may well be named like a picture.
  const QString input = writeDump("screen.png", bytes);
  const QString other = writeDump("other.bin", bytes);
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  ASSERT_TRUE(QFile::link(input, path("linked.gif")));
  ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(path("hard.mp4")).constData()), 0);
  const QByteArray before = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));

  for (const QString& out : {input, path("sub/../screen.png"), path("linked.gif"), path("hard.mp4")}) {
    for (const QStringList& inputs : {QStringList{input}, QStringList{other, input}}) {
      SCOPED_TRACE((out + " from " + inputs.join(' ')).toStdString());
      const ToolRun result = run(QStringList{out} + inputs);
      EXPECT_EQ(result.exitCode, 2) << result.output.toStdString();
      EXPECT_TRUE(result.output.contains("would be overwritten")) << result.output.toStdString();
      QFile file(input);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), before);
    }
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4) << "no file written beside the inputs";
}

QByteArray contentOf(const QString& name);

// Outputs that are many files: any one of them that is an input is refused too.
TEST_F(RenderTool, RefusesToWriteOverAnInputAmongItsNumberedFiles) {
  const Buffer bytes = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  const QByteArray dumpBytes(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_TRUE(QDir(dir.path()).mkpath("dumps"));
  // A capture that is the second file --extract would write, through a hard link.
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0), "");
  ASSERT_EQ(::link(QFile::encodeName(path("in.qxcap")).constData(), QFile::encodeName(path("dumps/000002.bin")).constData()), 0);
  const QByteArray captureBytes = contentOf(path("in.qxcap"));
  // A dump named like the second numbered picture.
  const QString second = writeDump("f-2.png", bytes);
  const QString first = writeDump("first.bin", bytes);

  struct Case {
    QStringList arguments;
    QString kept;
    QByteArray content;
  };
  for (const Case& c : {Case{{path("f-%d.png"), first, second}, second, dumpBytes},
                        Case{{"--extract", path("dumps"), path("in.qxcap")}, path("in.qxcap"), captureBytes}}) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("would be overwritten")) << result.output.toStdString();
    EXPECT_EQ(contentOf(c.kept), c.content);
  }
  EXPECT_FALSE(QFile::exists(path("f-1.png")));
  EXPECT_FALSE(QFile::exists(path("dumps/000001.bin")));
}

// Arguments and file names come back in messages only as short, printable excerpts:
// escape sequences, bells and the bytes of binary junk never reach the terminal.
TEST_F(RenderTool, ErrorsEchoOnlyAShortPrintableExcerptOfBadInput) {
  const QString junk = QString::fromLatin1("\x1b[31m\x07\x7f\r\x01") + QChar(0x85) + QStringLiteral("\n");
  const QString longRun(100'000, u'x');  // one argument holds at most 128 KiB
  for (const QStringList& arguments : {QStringList{"--" + junk + "x", path("out.bmp"), path("in.bin")},
                                       QStringList{"--" + longRun, path("out.bmp"), path("in.bin")},
                                       QStringList{path("out.bmp"), path(qPrintable(junk + longRun + ".bin"))},
                                       QStringList{path("out.bmp"), path(qPrintable((QString(20'000, u'y') + " ").repeated(5)))}}) {
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_LT(result.output.size(), 2000) << result.output.left(300).toStdString();
    for (const QChar c : result.output)
      EXPECT_TRUE(c == u'\n' || (c.isPrint() && c.unicode() != 0x85)) << "character " << int{c.unicode()} << " in "
                                                                       << result.output.left(300).toStdString();
    EXPECT_TRUE(result.output.contains("\\x1B") || result.output.contains("characters left out"))
        << result.output.left(300).toStdString();
  }
}

// A name the output cannot take (a folder stands there) fails while writing; a missing
// folder is a bad argument instead (AnOutputInNoFolderIsABadArgument).
TEST_F(RenderTool, FailureWhileWritingExitsWithOneAndNamesTheFile) {
  const QString dump = writeDump("screen.bin", qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0)));
  for (const char* name : {"taken.bmp", "taken.gif", "taken.mp4", "taken-%d.png"}) {
    const QString taken = QString::fromLatin1(name).replace("%d", "1");
    ASSERT_TRUE(QDir(dir.path()).mkdir(taken));
    const ToolRun result = run({path(name), dump});
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_TRUE(result.output.contains(taken + ": it is not a regular file")) << result.output.toStdString();
  }
}

// --- captures ---

QByteArray contentOf(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bytesOf(const Buffer& buffer) {
  return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
}

TEST_F(RenderTool, ExtractsACapturesTransfersExactlyAsReceived) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 1000), "");

  const ToolRun result = run({"--extract", path("out/dumps"), path("in.qxcap")});
  ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
  QStringList extracted;
  for (std::size_t i = 0; i < sequence.screens.size(); ++i) {
    extracted << path(("out/dumps/00000" + std::to_string(i + 1) + ".bin").c_str());
    EXPECT_EQ(contentOf(extracted.back()), bytesOf(sequence.screens[i].bytes)) << i;
  }
  EXPECT_EQ(QDir(path("out/dumps")).entryList(QDir::Files).size(), extracted.size());

  // The capture and its extracted dumps, each given as it is (a capture's name says
  // nothing), draw the same last picture.
  QFile::copy(path("in.qxcap"), path("capture.bin"));
  for (const QStringList& inputs : {QStringList{path("capture.bin")}, extracted}) {
    ASSERT_EQ(run(QStringList{path("last.png")} + inputs).exitCode, 0);
    EXPECT_EQ(differences(sequence.pictures.back(), QImage(path("last.png"), "PNG")), QString());
  }
}

TEST_F(RenderTool, CaptureCutShortGivesItsScreensUpToTheCut) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  // Chunks of 3, 3 and 2 screens; the cut falls inside the last one.
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0, 3), "");
  QFile file(path("in.qxcap"));
  ASSERT_TRUE(file.resize(file.size() - 30));

  const ToolRun extract = run({"--extract", path("dumps"), path("in.qxcap")});
  EXPECT_EQ(extract.exitCode, 0) << extract.output.toStdString();
  EXPECT_TRUE(extract.output.contains("cut short")) << extract.output.toStdString();
  EXPECT_EQ(QDir(path("dumps")).entryList(QDir::Files).size(), 6);

  const ToolRun render = run({path("out.png"), path("in.qxcap")});
  EXPECT_EQ(render.exitCode, 0) << render.output.toStdString();
  EXPECT_EQ(differences(sequence.pictures[5], QImage(path("out.png"), "PNG")), QString());
}

// A damaged capture is refused, naming the damage; --salvage takes the screens of its
// sound chunks (those of the damaged one are lost, nothing after it) and says what it did.
TEST_F(RenderTool, ADamagedCaptureIsRefusedUnlessSalvaged) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  // Chunks of 3, 3 and 2 screens; the middle one is damaged.
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0, 3), "");
  QByteArray bytes = contentOf(path("in.qxcap"));
  const auto u32 = [&](qsizetype at) {
    return static_cast<qsizetype>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                  static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
  };
  const qsizetype first = 20 + u32(12) + 20 + u32(12);  // after the header and its spare copy
  const qsizetype second = first + 20 + u32(first + 4);
  bytes[second + 5] = static_cast<char>(bytes[second + 5] ^ 0x01);  // its length field
  QFile file(path("in.qxcap"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();

  for (const QStringList& arguments : {QStringList{path("out.png"), path("in.qxcap")},
                                       QStringList{"--extract", path("dumps"), path("in.qxcap")}}) {
    const ToolRun refused = run(arguments);
    EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("in.qxcap is damaged: offset %1").arg(second)))
        << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("--salvage")) << refused.output.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"in.qxcap"});
  }

  qx::record::test::Sequence kept;
  for (const std::size_t i : {0, 1, 2, 6, 7}) kept.Add(sequence.screens[i].bytes, sequence.screens[i].timeMicroseconds);
  const ToolRun salvaged = run({"--salvage", path("out.png"), path("in.qxcap")});
  EXPECT_EQ(salvaged.exitCode, 0) << salvaged.output.toStdString();
  EXPECT_TRUE(salvaged.output.contains("its 5 readable screens are used")) << salvaged.output.toStdString();
  EXPECT_EQ(differences(kept.pictures.back(), QImage(path("out.png"), "PNG")), QString());

  const ToolRun extracted = run({"--extract", path("dumps"), "--salvage", path("in.qxcap")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output.toStdString();
  EXPECT_TRUE(extracted.output.contains("is damaged")) << extracted.output.toStdString();
  for (std::size_t i = 0; i < kept.screens.size(); ++i)
    EXPECT_EQ(contentOf(path(("dumps/00000" + std::to_string(i + 1) + ".bin").c_str())), bytesOf(kept.screens[i].bytes))
        << i;
  EXPECT_EQ(QDir(path("dumps")).entryList(QDir::Files).size(), 5);
}

// Every output onto a full file system: exit 1, the system's reason, and nothing left
// behind (numbered files and extracted transfers written before the failure are taken
// back). The file system is a small tmpfs mounted in a user and mount namespace of the
// tool's own (unshare), which needs no privileges where user namespaces are allowed; the
// test is its own CTest entry, which skips (77) where they are not.
struct FullDiskCase {
  const char* name;
  std::vector<const char*> arguments;  // MNT stands for the full file system's folder
  const char* size;                    // of the file system
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class RenderToolFullDisk : public RenderTool, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  // Runs the tool on a fresh tmpfs of `size` at `mount`; the output ends with the files
  // left there, one a line, after a line "left:".
  void skipWithoutMounts() const {
    const ToolRun probe = runOnFullDisk("4k", path("mnt"), {"--version"});
    if (probe.exitCode != 0) {
      std::printf("cannot mount a small tmpfs in a namespace of our own (unshare -rm): %s\n",
                  qPrintable(probe.output.left(200)));
      std::fflush(stdout);
      std::_Exit(77);
    }
  }
  // Forty different screens in in.qxcap, so that every kind of output outgrows the file
  // system.
  bool writeFortyScreens() const {
    qx::record::test::Sequence sequence;
    for (int n = 0; n < 40; ++n)
      sequence.Add(qx::sim::encodeScreen(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(n * 3))), n * 40'000);
    return qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0).empty();
  }
  // The case's arguments, its outputs under mnt, then in.qxcap.
  QStringList toolArguments() const {
    QStringList arguments;
    for (const char* argument : GetParam().arguments)
      arguments << QString::fromUtf8(argument).replace(QLatin1String("MNT"), path("mnt"));
    return arguments << path("in.qxcap");
  }
  // `before` is shell run on the fresh file system first (files an earlier export left).
  ToolRun runOnFullDisk(const char* size, const QString& mount, const QStringList& arguments,
                        const QString& before = QString()) const {
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=\"$0\" tmpfs \"$1\" || exit 99\n"
        "dir=\"$1\"; shift\n"
        "%1\n"
        "\"$@\"; rc=$?\n"
        "echo left:; find \"$dir\" -mindepth 1 | sort | while read -r f; do\n"
        "  if [ -f \"$f\" ] && [ \"$(head -c 4 \"$f\")\" = old- ]; then echo \"$f $(cat \"$f\")\"; else echo \"$f\"; fi\n"
        "done\n"
        "exit $rc\n").arg(before);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"), QStringList{"-rm", "sh", "-c", script, size, mount, tool} + arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << "the tool did not finish";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
  }
};

TEST_P(RenderToolFullDisk, FailsWithTheReasonAndLeavesNothing) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("mnt"));
  skipWithoutMounts();
  ASSERT_TRUE(writeFortyScreens());
  const QStringList arguments = toolArguments();
  const ToolRun result = runOnFullDisk(GetParam().size, path("mnt"), arguments);
  EXPECT_EQ(result.exitCode, 1) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("No space left on device")) << result.output.toStdString();
  EXPECT_FALSE(result.output.contains("Unknown error")) << result.output.toStdString();
  EXPECT_TRUE(result.output.endsWith("left:\n")) << "files left behind:\n" << result.output.toStdString();
}

// The same onto a folder that holds files of an earlier export under the names this one
// writes: they are still there afterwards, as they were, and nothing else is.
TEST_P(RenderToolFullDisk, KeepsTheFilesThatWereThere) {
  const QString folder = QString::fromUtf8(GetParam().name) == QLatin1String("Extract") ? QStringLiteral("$dir/dumps/")
                                                                                         : QStringLiteral("$dir/");
  const QString name = QString::fromUtf8(GetParam().name) == QLatin1String("Extract") ? QStringLiteral("%06d.bin")
                                                                                       : QStringLiteral("f-%03d.png");
  if (QString::fromUtf8(GetParam().name) != QLatin1String("Extract") &&
      QString::fromUtf8(GetParam().name) != QLatin1String("NumberedPngs"))
    GTEST_SKIP() << "one file, replaced only whole";
  ASSERT_TRUE(QDir(dir.path()).mkdir("mnt"));
  skipWithoutMounts();
  ASSERT_TRUE(writeFortyScreens());
  const QStringList arguments = toolArguments();
  const QString before = QStringLiteral("mkdir -p %1 && for n in 1 2 3 4 5; do printf old-$n > \"%1$(printf %2 $n)\"; done")
                             .arg(folder, name);
  const ToolRun result = runOnFullDisk(GetParam().size, path("mnt"), arguments, before);
  EXPECT_EQ(result.exitCode, 1) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("No space left on device")) << result.output.toStdString();
  QString expected = QStringLiteral("left:\n");
  const QString mount = path("mnt");
  if (folder.contains("dumps")) expected += mount + "/dumps\n";
  for (int n = 1; n <= 5; ++n) {
    const QString file = QString(folder).replace("$dir", mount) + QString::asprintf(name.toLatin1().constData(), n);
    expected += QStringLiteral("%1 old-%2\n").arg(file).arg(n);
  }
  EXPECT_TRUE(result.output.endsWith(expected)) << result.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RenderToolFullDisk,
    ::testing::Values(FullDiskCase{"Png", {"MNT/last.png"}, "4k"}, FullDiskCase{"Bmp", {"MNT/last.bmp"}, "64k"},
                      FullDiskCase{"NumberedPngs", {"MNT/f-%03d.png"}, "32k"},
                      FullDiskCase{"Gif", {"MNT/a.gif"}, "16k"}, FullDiskCase{"Mp4", {"MNT/a.mp4"}, "16k"},
                      FullDiskCase{"Extract", {"--extract", "MNT/dumps"}, "256k"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaptureRefusal {
  const char* name;
  std::function<void(QByteArray&)> damage;
  bool extract;         // --extract, else render to a GIF
  const char* mention;  // what the message must say
};

void PrintTo(const CaptureRefusal& c, std::ostream* os) { *os << c.name; }

class RenderToolCaptureRefusal : public RenderTool, public ::testing::WithParamInterface<CaptureRefusal> {};

TEST_P(RenderToolCaptureRefusal, ExitsWithTwoAndWritesNothing) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0), "");
  QByteArray bytes = contentOf(path("in.qxcap"));
  GetParam().damage(bytes);
  QFile file(path("in.qxcap"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();

  const ToolRun result = GetParam().extract ? run({"--extract", path("dumps"), path("in.qxcap")})
                                            : run({path("out.gif"), path("in.qxcap")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"in.qxcap"});
  EXPECT_TRUE(result.output.contains(QString::fromUtf8(GetParam().mention))) << result.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    DamagedCaptures, RenderToolCaptureRefusal,
    ::testing::Values(
        CaptureRefusal{"ChunkDamagedExtract", [](QByteArray& f) { f[f.size() / 2] = static_cast<char>(f[f.size() / 2] ^ 0x10); }, true, "offset"},
        CaptureRefusal{"ChunkDamagedRender", [](QByteArray& f) { f[f.size() / 2] = static_cast<char>(f[f.size() / 2] ^ 0x10); }, false, "offset"},
        CaptureRefusal{"FutureVersion", [](QByteArray& f) { f[8] = 0x7f; }, false, "version"},
        CaptureRefusal{"NotACapture", [](QByteArray& f) { f = QByteArray(39936, 0x11); }, true, "not a capture file"},
        CaptureRefusal{"HeaderOnly", [](QByteArray& f) { f.truncate(12); }, false, "in.qxcap"}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that cannot be made for a reason in the arguments (its folder is missing or
// is a file) is a bad argument: exit 2, one line that says so, nothing written.
TEST_F(RenderTool, AnOutputInNoFolderIsABadArgument) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0), "");
  QFile file(path("plain"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    QString out;
    QString says;
  } cases[] = {
      {"/nonexistent/x.mp4", "cannot write /nonexistent/x.mp4: the folder /nonexistent does not exist"},
      {path("missing") + "/f-%03d.png", "the folder " + path("missing") + " does not exist"},
      {path("plain") + "/x.gif", path("plain") + " is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.toStdString());
    const ToolRun result = run({c.out, path("in.qxcap")});
    EXPECT_EQ(result.exitCode, 2) << result.output.toStdString();
    EXPECT_TRUE(result.output.startsWith("qx4470-render: cannot write ")) << result.output.toStdString();
    EXPECT_TRUE(result.output.endsWith(c.says + "\n")) << result.output.toStdString();
    EXPECT_EQ(result.output.count('\n'), 1) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("qx.export")) << result.output.toStdString();
    EXPECT_EQ(result.output.count("cannot write"), 1) << "said once:\n" << result.output.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"in.qxcap", "plain"}));
}

// The names in a folder, as the bytes the file system holds.
std::set<QByteArray> EntriesOf(const QByteArray& folder) {
  std::set<QByteArray> names;
  DIR* listing = ::opendir(folder.constData());
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
  ::closedir(listing);
  return names;
}

// An argument for sh, every byte written in octal: the tool gets exactly these bytes
// (QProcess would pass its arguments through the locale's text).
QString ShellWord(const QByteArray& bytes) {
  QString word = QStringLiteral("\"$(printf '");
  for (const char byte : bytes) word += QStringLiteral("\\%1").arg(unsigned(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
  return word + QStringLiteral("')\"");
}

// A name is bytes: inputs, outputs, numbered outputs and --extract's folder are read and
// written under exactly the bytes given, whether they are text or not, and two names that
// differ in their bytes (a byte 0xFF and the four characters "\xff") stay two files.
TEST_F(RenderTool, NamesAreKeptAsTheirBytes) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0), "");
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  const QByteArray capture = contentOf(path("in.qxcap"));
  const auto runWithBytes = [this](const std::vector<QByteArray>& arguments) {
    QStringList words;
    for (const QByteArray& argument : arguments) words << ShellWord(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("sh", {"-c", QStringLiteral("exec \"$0\" %1").arg(words.join(u' ')), tool});
    EXPECT_TRUE(process.waitForFinished(30000));
    return ToolRun{process.exitCode(), QString::fromUtf8(process.readAll())};
  };
  const QByteArray names[] = {"\xff", "a\xff" "b", "\xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c", "\\xff"};
  std::set<QByteArray> expected{"in.qxcap"};
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toHex().toStdString());
    {
      QFile input;  // written by its bytes, as a user's file would be there
      const int fd = ::open((folder + name + ".qxcap").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(input.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
      ASSERT_EQ(input.write(capture), capture.size());
    }
    for (const std::vector<QByteArray>& arguments :
         {std::vector<QByteArray>{folder + name + ".png", folder + name + ".qxcap"},
          {folder + name + "-%02d.png", folder + name + ".qxcap"},
          {"--extract", folder + name + ".d", folder + name + ".qxcap"}}) {
      const ToolRun result = runWithBytes(arguments);
      EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    }
    for (const char* made : {".qxcap", ".png", ".d"}) expected.insert(name + made);
    for (std::size_t n = 1; n <= sequence.screens.size(); ++n)
      expected.insert(name + QStringLiteral("-%1.png").arg(n, 2, 10, QLatin1Char('0')).toLatin1());
    EXPECT_EQ(EntriesOf(folder + name + ".d").size(), sequence.screens.size());
  }
  EXPECT_EQ(EntriesOf(folder), expected);

  // A message shows the bytes that are no text as \xNN, and the name is still the one given.
  const ToolRun missing = runWithBytes({folder + "out.png", folder + "\xfe-missing"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.output.contains("\\xFE-missing is not a readable file")) << missing.output.toStdString();
  std::filesystem::remove_all(folder.toStdString());  // QTemporaryDir cannot name these files
}

// --salvage may come anywhere around --extract DIR CAPTURE.
TEST_F(RenderTool, SalvageMayComeBeforeExtract) {
  const qx::record::test::Sequence sequence = qx::record::test::MakeSequence();
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0), "");
  const ToolRun result = run({"--salvage", "--extract", path("dumps"), path("in.qxcap")});
  EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
  EXPECT_EQ(QDir(path("dumps")).entryList(QDir::Files).size(), static_cast<qsizetype>(sequence.screens.size()));
}

// SIGTERM during an export: it stops, its hidden half-made file is gone, and the exit
// code says the signal.
TEST_F(RenderTool, ASignalStopsTheExportAndLeavesNothing) {
  qx::record::test::Sequence sequence;
  for (int n = 0; n < 3000; ++n)
    sequence.Add(qx::sim::encodeScreen(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(n))), n * 40'000);
  ASSERT_EQ(qx::record::test::WriteCapture(path("in.qxcap"), sequence.screens, 0, 25), "");
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(tool, {"--scale", "2", path("v.mp4"), path("in.qxcap")});
  ASSERT_TRUE(process.waitForStarted());
  const auto hiddenFiles = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.v\\.mp4")); };
  for (int i = 0; i < 3000 && hiddenFiles().isEmpty() && process.state() == QProcess::Running; ++i) QThread::msleep(10);
  ASSERT_FALSE(hiddenFiles().isEmpty()) << "the export never began writing";
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 128 + SIGTERM) << process.readAll().toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"in.qxcap"});
}

TEST_F(RenderTool, ExplainsItsUsage) {
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.output.contains("Usage: qx4470-render")) << help.output.toStdString();

  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(QRegularExpression("^qx4470-render [0-9]+\\.[0-9]+").match(version.output).hasMatch())
      << version.output.toStdString();

  // A mistake is said, then one line points to the help instead of burying it. --help
  // and --version stand alone: with anything else they are a mistake too.
  for (const QStringList& arguments :
       {QStringList{}, QStringList{path("out.bmp")}, QStringList{"--extract", path("dumps")}, QStringList{"--fast"},
        QStringList{"--version", "extra"}, QStringList{"--help", "extra"}, QStringList{path("out.bmp"), "--version"}}) {
    const ToolRun wrong = run(arguments);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.output.contains("Try 'qx4470-render --help' for more information.")) << wrong.output.toStdString();
    EXPECT_FALSE(wrong.output.contains("Usage:")) << wrong.output.toStdString();
  }
  EXPECT_FALSE(QFile::exists(path("out.bmp")));
}

}  // namespace
