// The drawing widget: when it initialises and finalises, what its back buffer holds,
// and what it shows: the highlight colour before the first picture, afterwards the
// last presented picture stretched with sharp pixels, at every size it is given.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

#include "support/stretched_sharp.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"
#include "drawing/dx_draw.h"

namespace {

using qx::view::Surface;

// Records the widget's events in order, with whether it could draw at that moment.
struct EventLog {
  std::vector<std::string> events;

  void attach(TDXDraw& draw) {
    QObject::connect(&draw, &TDXDraw::OnInitialize, [this, &draw] { add("initialize", draw); });
    QObject::connect(&draw, &TDXDraw::OnFinalize, [this, &draw] { add("finalize", draw); });
    QObject::connect(&draw, &TDXDraw::OnResize, [this, &draw] { add("resize", draw); });
  }
  void add(const char* name, TDXDraw& draw) { events.push_back(std::string(name) + (draw.CanDraw() ? "+draw" : "")); }
};

bool allPixelsAre(const Surface& surface, QRgb colour) {
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x)
      if ((surface.Pixel(x, y) & 0xffffff) != (colour & 0xffffff)) return false;
  return true;
}

// A picture where every pixel differs from its neighbours, so stretching errors show.
void paintCheckerboard(Surface& surface) {
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x)
      surface.SetPixel(x, y, (x + y) % 2 ? Surface::ColorMatch(qRgb(255, 0, 255)) : Surface::ColorMatch(qRgb(x % 256, y, 40)));
}

using qx::test::StretchedSharp;

QImage shown(TDXDraw& draw) { return draw.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(DXDraw, InitialisesWhenFirstShownAndFinalisesWhenDestroyed) {
  EventLog log;
  auto draw = std::make_unique<TDXDraw>();
  log.attach(*draw);
  draw->resize(320, 234);
  EXPECT_FALSE(draw->CanDraw());
  EXPECT_TRUE(draw->BackBuffer().IsEmpty());

  draw->show();
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialize"}));
  EXPECT_TRUE(draw->CanDraw());
  draw->hide();
  draw->show();  // only the first showing initialises
  EXPECT_EQ(log.events.size(), 1u);

  draw.reset();
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialize", "finalize"}));
}

TEST(DXDraw, ReinitialisingFinalisesFirstAndKeepsTheBackBuffersPixels) {
  EventLog log;
  TDXDraw draw;
  log.attach(draw);
  draw.show();
  ASSERT_TRUE(allPixelsAre(draw.BackBuffer(), qRgb(0, 0, 0)));
  draw.BackBuffer().FillRect(draw.BackBuffer().ClientRect(), 0xFFFFFF);

  draw.Initialize();
  // Neither handler may draw: the control is between two lives.
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialize", "finalize", "initialize"}));
  EXPECT_TRUE(draw.CanDraw());
  EXPECT_EQ(draw.BackBuffer().ClientRect(), QRect(0, 0, 320, 234));
  EXPECT_TRUE(allPixelsAre(draw.BackBuffer(), qRgb(255, 255, 255)));

  draw.Finalize();
  EXPECT_FALSE(draw.CanDraw());
  EXPECT_TRUE(allPixelsAre(draw.BackBuffer(), qRgb(255, 255, 255)));
  draw.Finalize();  // a second finalise has nothing to do
  EXPECT_EQ(log.events.back(), "finalize");
  EXPECT_EQ(log.events.size(), 4u);
}

TEST(DXDraw, ResizesAreAnnouncedOnlyOnceInitialisedAndKeepTheBackBufferSize) {
  EventLog log;
  TDXDraw draw;
  log.attach(draw);
  draw.resize(200, 100);  // before the first showing: nothing to announce
  draw.show();
  draw.resize(640, 468);
  draw.resize(333, 222);
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialize", "resize+draw", "resize+draw"}));
  EXPECT_EQ(draw.BackBuffer().Width(), 320);
  EXPECT_EQ(draw.BackBuffer().Height(), 234);
}

// Before the first picture the control is a neutral black, whatever the style's colours,
// and says it has no picture; the first Flip gives it one, once.
TEST(DXDraw, ShowsBlackBeforeTheFirstPicture) {
  TDXDraw draw;
  int pictures = 0;
  QObject::connect(&draw, &TDXDraw::OnFirstPicture, [&pictures] { ++pictures; });
  draw.resize(64, 48);
  draw.show();
  EXPECT_FALSE(draw.HasPicture());
  const QImage image = shown(draw);
  for (QPoint at : {QPoint(0, 0), QPoint(63, 47), QPoint(30, 20)}) EXPECT_EQ(image.pixel(at), qRgb(0, 0, 0));
  EXPECT_EQ(draw.ShownPicture().pixel(30, 20), qRgb(0, 0, 0));
  draw.BackBuffer().FillRect(draw.BackBuffer().ClientRect(), 0x00FF00);
  draw.Flip();
  draw.Flip();
  EXPECT_TRUE(draw.HasPicture());
  EXPECT_EQ(pictures, 1);
}

struct StretchCase {
  int width, height;
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class DXDrawPresentation : public ::testing::TestWithParam<StretchCase> {};

TEST_P(DXDrawPresentation, ShowsThePresentedPictureStretchedWithoutSmoothing) {
  const StretchCase& c = GetParam();
  TDXDraw draw;
  draw.resize(320, 234);
  draw.show();
  paintCheckerboard(draw.BackBuffer());
  const Surface presented = draw.BackBuffer();
  draw.Flip();
  // Later drawing into the back buffer does not reach the screen before the next Flip.
  draw.BackBuffer().FillRect(draw.BackBuffer().ClientRect(), 0xFFFFFF);
  // Presented at one size and shown at another: a resize only stretches anew.
  draw.resize(c.width, c.height);

  const QImage image = shown(draw);
  ASSERT_EQ(image.size(), QSize(c.width, c.height));
  // Every shown pixel is the picture pixel under its centre: nothing blended, nothing off.
  EXPECT_EQ(image, StretchedSharp(presented.Image(), image.size()));
  EXPECT_EQ(draw.ShownPicture(), image) << "what the exports take";
}

INSTANTIATE_TEST_SUITE_P(Scales, DXDrawPresentation,
                         ::testing::Values(StretchCase{320, 234}, StretchCase{640, 468}, StretchCase{500, 300},
                                           StretchCase{211, 150}));

TEST(DXDraw, FlipDoesNothingWhileItCannotDrawAndThePictureOutlivesReinitialisation) {
  TDXDraw draw;
  draw.resize(320, 234);
  draw.Flip();  // not initialised yet
  draw.show();
  EXPECT_EQ(shown(draw).pixel(5, 5), qRgb(0, 0, 0));
  EXPECT_FALSE(draw.HasPicture());

  draw.BackBuffer().FillRect(draw.BackBuffer().ClientRect(), 0x00FF00);
  draw.Flip();
  draw.Initialize();
  EXPECT_EQ(shown(draw).pixel(5, 5), qRgb(0, 255, 0));

  draw.Finalize();
  draw.Flip();
  EXPECT_EQ(shown(draw).pixel(5, 5), qRgb(0, 255, 0));
}

TEST(DXDraw, ResizesNeitherRebuildTheRendererNorLoseThePicture) {
  // The renderer outlives the widget: the widget's destructor still finalises it.
  qx::view::TileRenderer renderer;
  TDXDraw draw;
  int initialisations = 0;
  QObject::connect(&draw, &TDXDraw::OnInitialize, [&] {
    renderer.DXDrawInitialize(draw);
    ++initialisations;
  });
  QObject::connect(&draw, &TDXDraw::OnFinalize, [&] { renderer.DXDrawFinalize(); });
  draw.resize(320, 234);
  draw.show();
  ASSERT_EQ(initialisations, 1);

  // A screen of white blocks, all carrying index 0 but the last.
  std::vector<std::uint8_t> screen(39936, 0xFF);
  for (std::size_t n = 0; n < 624; ++n) screen[64 * n + 2] = screen[64 * n + 3] = 0;
  screen[64 * 623 + 2] = 0x02;
  screen[64 * 623 + 3] = 0x6F;
  screen[0] = 0;
  renderer.DrawVideoData(screen, draw);
  const QImage atOneToOne = draw.ShownPicture();
  EXPECT_EQ(atOneToOne.pixel(0, 0) & 0xffffff, 0xffffffu);

  for (QSize size : {QSize(640, 468), QSize(333, 222), QSize(320, 234)}) {
    draw.resize(size);
    EXPECT_EQ(initialisations, 1);
    EXPECT_EQ(renderer.BackSurface().Pixel(0, 0) & 0xffffff, 0xffffffu);
    EXPECT_EQ(draw.BackBuffer().Pixel(0, 0) & 0xffffff, 0xffffffu);
    EXPECT_EQ(draw.ShownPicture(), StretchedSharp(atOneToOne, size)) << size.width() << "x" << size.height();
    EXPECT_EQ(shown(draw), draw.ShownPicture());
  }
}

}  // namespace
