#pragma once
// A QR code of a link, for a tablet or phone to open it: the modules as libqrencode lays
// them out, and a crisp picture of them (whole pixels a module, the quiet zone around).

#include <QImage>
#include <QString>
#include <vector>

namespace qx::app {

struct QrModules {
  int size = 0;            // modules a side; 0 when the text does not fit a QR code
  std::vector<bool> dark;  // row by row

  bool At(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// The text as bytes (UTF-8), error correction level M: a smudged screen or a glare on it
// still reads.
QrModules EncodeQrCode(const QString& text);

// The four light modules around the code that a reader needs to find it.
inline constexpr int kQrQuietZone = 4;

// Black on white, each module `moduleSize` pixels square, the quiet zone included. A
// null image when `modules` is empty.
QImage QrCodePicture(const QrModules& modules, int moduleSize);

}  // namespace qx::app
