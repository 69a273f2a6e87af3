// The QR code of a view link: module for module what libqrencode lays out, drawn crisp
// (whole pixels a module, pure black on white, the quiet zone light); and, where zbarimg
// is installed, read back by a QR reader to the link itself.

#include <gtest/gtest.h>

#include <qrencode.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "share_ui/qr_code.h"

namespace qx::app {
namespace {

// Each link becomes one instance of the parameterised tests below, and the reader check at the end
// reads back every one of them. Between them they cover a dotted address, the highest port number,
// a bracketed IPv6 address, and two different prefixes after the '#'.
const char* const kLinks[] = {
    "https://127.0.0.1:8443/#v-0123456789abcdef0123456789abcdef",
    "https://192.168.100.200:65535/#c-ffffffffffffffffffffffffffffffff",
    "https://[fe80::1ff:fe23:4567:890a]:8443/#v-00000000000000000000000000000000",
};

// What libqrencode itself says, bit 0 of each byte the module's colour.
std::vector<bool> LibraryModules(const char* text, int* size) {
  // Version 0 lets libqrencode pick the smallest code that holds the text at level M. The
  // unique_ptr frees the code on every return path.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text, 0, QR_ECLEVEL_M),
                                                              &QRcode_free);
  // A text that fits no code gives a null result: an empty vector, with *size left as the caller
  // set it.
  if (!code) return {};
  *size = code->width;
  std::vector<bool> dark;
  // The library lays modules out row by row, so the module at column x of row y is at index y *
  // width + x, the same order that QrModules::dark is compared in.
  for (int i = 0; i < code->width * code->width; ++i) dark.push_back((code->data[i] & 1) != 0);
  return dark;
}

class QrCodeOfALink : public ::testing::TestWithParam<const char*> {};

TEST_P(QrCodeOfALink, DrawsLibqrencodesModulesCrisp) {
  int size = 0;
  const std::vector<bool> expected = LibraryModules(GetParam(), &size);
  ASSERT_GT(size, 0);
  const QrModules modules = EncodeQrCode(QString::fromUtf8(GetParam()));
  ASSERT_EQ(modules.size, size);
  ASSERT_EQ(modules.dark, expected);

  // Three scales check that every module is drawn as a whole square of pixels, including the
  // unscaled case of 1.
  for (const int modulePixels : {1, 3, 4}) {
    const QImage picture = QrCodePicture(modules, modulePixels);
    const int side = (size + 2 * kQrQuietZone) * modulePixels;
    ASSERT_EQ(picture.size(), QSize(side, side));
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // Integer division maps each pixel to its module. Subtracting the quiet zone makes border
        // pixels negative or at least size, and those must be white. For example, at 3 pixels a
        // module, pixel 7 lies in module 2, which is then offset by kQrQuietZone.
        const int mx = x / modulePixels - kQrQuietZone, my = y / modulePixels - kQrQuietZone;
        const bool inCode = mx >= 0 && my >= 0 && mx < size && my < size;
        // The colours are compared as exact ARGB values, opaque black or opaque white, so any grey
        // from smoothing or any transparency fails.
        const QRgb want = inCode && expected[static_cast<std::size_t>(my * size + mx)] ? 0xFF000000u : 0xFFFFFFFFu;
        ASSERT_EQ(picture.pixel(x, y), want) << "module size " << modulePixels << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, QrCodeOfALink, ::testing::ValuesIn(kLinks));

TEST(QrCode, ATextTooLongForAnyCodeGivesNoPicture) {
  // Eight thousand bytes are more than even the largest QR code holds. EncodeQrCode then reports
  // size 0, and QrCodePicture turns that into a null image rather than an empty picture.
  const QrModules modules = EncodeQrCode(QString(8000, QLatin1Char('x')));
  EXPECT_EQ(modules.size, 0);
  EXPECT_TRUE(QrCodePicture(modules, 4).isNull());
}

TEST(QrCodeZbar, AReaderReadsTheLinkBack) {
  const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbarimg.isEmpty()) {
    std::printf("zbarimg not found (the zbar-tools package): the QR code is not read back\n");
    // Leaves the whole test program at once with status 77, instead of failing, when no reader is
    // installed.
    std::exit(77);
  }
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* link : kLinks) {
    // Every link reuses the same file name, and each save replaces the previous picture.
    const QString file = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(QrCodePicture(EncodeQrCode(QString::fromUtf8(link)), 4).save(file));
    QProcess reader;
    reader.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    // The reader gets up to a minute to finish. Its output is trimmed, so a line end after the
    // decoded text does not matter.
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QString::fromUtf8(link));
  }
}

}  // namespace
}  // namespace qx::app
