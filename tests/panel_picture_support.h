#pragma once
// For tests that hold what the main window shows beside what it exports: screens of a
// known picture in the streamed layout, that picture as the window must show it at any
// size, every export of the window taken at once, and a sequence of states (live, frozen,
// other scales, a size set by hand, cleared) to walk through.

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "panel/main_form.h"
#include "support/stretched_sharp.h"
#include "ui/save_prompts.h"
#include "view/palette.h"
#include "view/screen_format.h"

namespace qx::test {

// The colour index of each pixel of a test picture.
using PixelRule = std::function<std::uint8_t(int x, int y)>;

// A whole screen in the streamed layout, blocks in index order.
inline std::vector<std::uint8_t> ScreenOf(const PixelRule& index) {
  namespace screen = qx::screen;
  std::vector<std::uint8_t> data(screen::kTransferBytes);
  for (int n = 0; n < screen::kBlockCount; ++n) {
    std::uint8_t* block = &data[std::size_t(n) * screen::kBlockSize];
    block[screen::kIndexHighByte] = std::uint8_t(n >> 8);
    block[screen::kIndexLowByte] = std::uint8_t(n);
    for (int k = 0; k < screen::kBlockPixels / 2; ++k) {
      const int p = n * screen::kBlockPixels + 2 * k;
      const int x = p % screen::kWidth, y = p / screen::kWidth;
      block[screen::kFirstSegmentByte + k] = std::uint8_t(index(x, y) << 4 | index(x + 1, y));
    }
  }
  return data;
}

// The same picture as the instrument shows it, 320 x 234.
inline QImage PictureOf(const PixelRule& index) {
  QImage picture(qx::screen::kWidth, qx::screen::kHeight, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qx::view::ScreenPalette[index(x, y)]);
  return picture;
}

inline QImage OneColour(QRgb colour) {
  QImage picture(qx::screen::kWidth, qx::screen::kHeight, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// Empty when the two pictures have the same size and colours, else what differs.
inline QString PictureDifference(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size())
    return QStringLiteral("size %1x%2, expected %3x%4")
        .arg(actual.width())
        .arg(actual.height())
        .arg(expected.width())
        .arg(expected.height());
  int count = 0;
  QString first;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y) & 0xffffffu, e = expected.pixel(x, y) & 0xffffffu;
      if (a == e) continue;
      if (count++ == 0) first = QStringLiteral(" first at %1,%2: %3 for %4").arg(x).arg(y).arg(uint(a), 6, 16, QChar(u'0')).arg(uint(e), 6, 16, QChar(u'0'));
    }
  }
  return count == 0 ? QString() : QStringLiteral("%1 pixels differ;").arg(count) + first;
}

// Answers the main window's save dialog and snapshot folder question with files of its
// own, so Save, Snapshot and Copy can all be taken without a dialog on screen.
class ExportTaker {
 public:
  explicit ExportTaker(TMainForm& form) : form_(form) {
    form.SetSavePrompts({
        [this](QWidget*, const qx::app::SaveRequest&) { return std::optional<QString>(savePath_); },
        [this](QWidget*, const QString&) { return std::optional<QString>(folder_.filePath("snapshots")); },
        [this](QWidget*, const QString&, const QString& text) { errors_ << text; },
    });
    QDir(folder_.path()).mkpath("snapshots");
  }

  struct Exports {
    QImage saved, snapshot, copied;
  };

  // Save, Snapshot and Copy of the window as it stands; null pictures for what failed.
  Exports Take() {
    ++taken_;
    savePath_ = folder_.filePath(QStringLiteral("saved-%1.bmp").arg(taken_));
    Exports out;
    form_.findChild<QAction*>("SaveMenu")->trigger();
    out.saved = QImage(savePath_, "BMP");
    const QDir snapshots(folder_.filePath("snapshots"));
    const QStringList before = snapshots.entryList(QDir::Files);
    form_.findChild<QAction*>("SnapshotMenu")->trigger();
    for (const QString& name : snapshots.entryList(QDir::Files))
      if (!before.contains(name)) out.snapshot = QImage(snapshots.filePath(name), "BMP");
    QGuiApplication::clipboard()->clear();
    form_.findChild<QAction*>("CopyToClipBoard")->trigger();
    out.copied = QGuiApplication::clipboard()->image();
    return out;
  }

  QStringList Errors() const { return errors_; }

 private:
  TMainForm& form_;
  QTemporaryDir folder_;
  QString savePath_;
  QStringList errors_;
  int taken_ = 0;
};

// One state of the window: what to do to reach it, and the 320 x 234 picture that the
// window must show then (stretched over the picture's size) and every export must hold.
struct PictureStep {
  const char* name;
  std::function<void()> act;
  QImage expected;
};

// Fine detail in every colour, so that a picture stretched wrongly, shown late or taken
// from the wrong buffer cannot pass for the right one.
inline std::uint8_t Diagonals(int x, int y) { return std::uint8_t((x / 3 + y / 2 * 5) % 16); }
inline std::uint8_t Checks(int x, int y) { return std::uint8_t(((x / 8 + y / 6) % 2) ? 12 : (x * 7 + y) % 16); }
inline std::uint8_t Bands(int x, int y) { return std::uint8_t((x + 2 * y) / 20 % 16); }

// Live, then frozen through a change of scale and a size set by hand, cleared, and live
// again. `resizeAndSettle` sizes the window as a user would by its border, and returns
// once the picture has its new size (a window manager may answer late).
inline std::vector<PictureStep> PictureSteps(TMainForm& form, const std::function<void(QSize)>& resizeAndSettle) {
  const auto draw = [&form](const PixelRule& rule) { form.DrawVideoData(ScreenOf(rule)); };
  const auto check = [&form](bool on) { form.findChild<QCheckBox*>("DrawCheckBox")->setChecked(on); };
  const auto trigger = [&form](const char* name) { form.findChild<QAction*>(name)->trigger(); };
  return {
      {"live: the newest screen", [=] {
         draw(Diagonals);
         draw(Checks);
       }, PictureOf(Checks)},
      {"frozen", [=] {
         check(false);
         draw(Bands);
       }, PictureOf(Checks)},
      {"frozen at 2:1", [=] { trigger("ScaleMenu_two_at_one"); }, PictureOf(Checks)},
      {"frozen at a size set by hand",
       [&form, resizeAndSettle] { resizeAndSettle(form.size() + QSize(-171, -97)); }, PictureOf(Checks)},
      {"cleared while frozen", [&form] { form.findChild<QToolButton*>("ScreenClearSpeedButton")->click(); },
       OneColour(qRgb(255, 255, 255))},
      {"live again", [=] {
         check(true);
         draw(Bands);
       }, PictureOf(Bands)},
      {"live at 1:1", [=] {
         trigger("ScaleMenu_one_at_one");
         draw(Diagonals);
       }, PictureOf(Diagonals)},
  };
}

}  // namespace qx::test
