#include "share_ui/qr_code.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace qx::app {

QrModules EncodeQrCode(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Version 0: the smallest that holds the text.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  QrModules modules;
  if (!code) return modules;
  modules.size = code->width;
  modules.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
  // Bit 0 of each of libqrencode's bytes is the module's colour; the others say what the
  // module is for.
  for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return modules;
}

QImage QrCodePicture(const QrModules& modules, int moduleSize) {
  if (modules.size == 0 || moduleSize < 1) return {};
  const int side = (modules.size + 2 * kQrQuietZone) * moduleSize;
  QImage picture(side, side, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  for (int y = 0; y < modules.size; ++y)
    for (int x = 0; x < modules.size; ++x)
      if (modules.At(x, y))
        painter.fillRect((x + kQrQuietZone) * moduleSize, (y + kQrQuietZone) * moduleSize, moduleSize, moduleSize,
                         Qt::black);
  return picture;
}

}  // namespace qx::app
