// The page's picture decoder (JavaScript, run by Node) reads exactly what the desk's
// encoder writes: the same pictures as the desk's reference decoder, whole and as
// changes, a stream of the unit's screens with the picture kept between messages, and
// the malformed messages, which must throw and leave the picture as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "share/picture_codec.h"
#include "share_picture_cases.h"

namespace qx::share {
namespace {

class PageDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Node is a tool of the test packages, not of the build: without it this is a skip.
    if (!QFileInfo(qEnvironmentVariable("QX4470_NODE")).isExecutable()) {
      std::printf("node not found (the nodejs package): the page's decoder is not checked\n");
      std::exit(77);
    }
    ASSERT_TRUE(folder_.isValid());
  }

  void write(const QString& name, std::span<const std::uint8_t> bytes) {
    QFile file(folder_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // One case: `message` applied to `before` (nothing: the picture the case before left)
  // must give `after`; a malformed one must throw and leave `after`, the picture before.
  void add(const QString& name, const Bytes& message, const Picture* before, const Picture& after,
           bool malformed = false) {
    QJsonObject c{{"name", name}, {"message", name + ".msg"}, {"after", name + ".after"}, {"malformed", malformed}};
    write(name + ".msg", message);
    write(name + ".after", after);
    if (before) {
      write(name + ".before", *before);
      c["before"] = name + ".before";
    }
    if (!malformed) {
      Picture reference = before ? *before : Picture{};
      const std::optional<DecodedPicture> decoded = DecodePicture(message, reference);
      EXPECT_TRUE(decoded) << name.toStdString();
      if (decoded) {
        c["sequence"] = static_cast<double>(decoded->sequence);
        c["full"] = decoded->full;
      }
    }
    cases_.append(c);
  }

  // Runs Node on the cases; its lines, which must say "ok" for every case.
  QStringList runNode() {
    QFile manifest(folder_.filePath("cases.json"));
    EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{{"width", screen::kWidth}, {"height", screen::kHeight}, {"cases", cases_}})
                       .toJson());
    manifest.close();
    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(qEnvironmentVariable("QX4470_NODE"),
               {qEnvironmentVariable("QX4470_SHARE_TESTS") + "/node/picture_decoder_check.mjs",
                qEnvironmentVariable("QX4470_SHARE_PAGE") + "/picture_decoder.js", folder_.path()});
    EXPECT_TRUE(node.waitForFinished(60000)) << "node did not finish";
    const QString output = QString::fromUtf8(node.readAll());
    EXPECT_EQ(node.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(node.exitCode(), 0) << output.toStdString();
    return output.split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir folder_;
  QJsonArray cases_;
};

TEST_F(PageDecoder, ReadsWhatTheDeskWrites) {
  for (const RoundTripCase& c : kRoundTrips) {
    const Picture base = c.base();
    const Picture next = c.next();
    const Picture before = noise(42);
    add(QString("%1Full").arg(c.name), EncodePicture(0x80000001, nullptr, next), &before, next);
    add(QString("%1Changes").arg(c.name), EncodePicture(0xFFFFFFFF, &base, next), &base, next);
  }
  // A stream: the first picture whole, then each screen's changes on what the page kept.
  const Picture first = typical(0);
  add("Stream0", EncodePicture(1, nullptr, first), &first, first);
  for (std::uint32_t frame = 1; frame <= 30; ++frame) {
    const Picture before = typical(frame - 1);
    add(QString("Stream%1").arg(frame), EncodePicture(frame + 1, &before, typical(frame)), nullptr, typical(frame));
  }
  for (const MalformedCase& c : kMalformed) {
    const Picture kept = typical(9);
    add(QString("Malformed%1").arg(c.name), c.message, &kept, kept, true);
  }

  const QStringList lines = runNode();
  EXPECT_EQ(lines.size(), cases_.size()) << lines.join('\n').toStdString();
  for (const QString& line : lines) EXPECT_TRUE(line.startsWith("ok ")) << line.toStdString();
}

}  // namespace
}  // namespace qx::share
