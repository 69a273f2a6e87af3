#pragma once
// The drawing control of the main window: owns a fixed 320 x 234 back buffer and
// presents it (Flip) stretched over the whole widget with sharp, unsmoothed pixels.
//
// Lifecycle: the control initialises itself when first shown (OnInitialize), emits
// OnResize on every resize once initialised, and finalises when destroyed (OnFinalize).
// OnFinalize is emitted from the destructor: a receiver that dies before this widget
// (for example the members of a parent window) must disconnect or call Finalize() first.
// The back buffer is made by the first initialisation and keeps its pixels until the
// widget goes: a resize only stretches the presented picture anew, so a frozen picture
// survives a change of scale.
//
// ShownPicture() is the one place where the presented picture is stretched: the widget
// paints it, and the window's exports take it, so both are the same pixels.
//
// A stale mark (a banner across the top) can be laid over the presented picture. It lives
// only on the screen: the back buffer and ShownPicture(), and so every export, never hold it.

#include <QImage>
#include <QString>
#include <QWidget>

#include "view/draw_control.h"
#include "view/screen_format.h"
#include "view/surface.h"

class TDXDraw : public QWidget, public qx::view::DrawControl {
  Q_OBJECT

 public:
  static constexpr int SurfaceWidth = qx::screen::kWidth;
  static constexpr int SurfaceHeight = qx::screen::kHeight;

  explicit TDXDraw(QWidget* parent = nullptr);
  ~TDXDraw() override;

  bool CanDraw() const override;
  // Copies the back buffer into the presented picture now and schedules a repaint.
  void Flip() override;
  qx::view::Surface& BackBuffer() override;

  // Finalises if initialised (emits OnFinalize), makes the back buffer cleared to 0 if
  // there is none yet, then emits OnInitialize. CanDraw() is false while this runs.
  void Initialize();
  // Emits OnFinalize; afterwards the control cannot draw until initialised again. Does
  // nothing when not initialised. The back buffer keeps its pixels.
  void Finalize();
  bool Initialized() const { return FInitialized; }

  QSize sizeHint() const override;

  // Whether a picture was ever presented (Flip); before it the control shows black.
  bool HasPicture() const { return !FPresented.isNull(); }

  // What the widget shows, without the stale mark: the last presented picture stretched
  // over the widget's size (pixels repeated or dropped, never blended), or black before
  // the first presentation. Null while the widget has no area. Kept until
  // the next Flip or resize, so asking again costs nothing.
  QImage ShownPicture() const;

  // Lays `text` as a banner over the presented picture; an empty text takes it away. The
  // banner is drawn once here (and on resize), so repaints only copy it.
  // The banner over a picture that is not live: `text` in bold, `reason` in a smaller
  // line (or lines) under it; no banner when `text` is empty.
  void SetStaleMark(const QString& text, const QString& reason = QString());
  QString StaleMark() const { return FStaleMark; }
  QString StaleReason() const { return FStaleReason; }

 signals:
  void OnInitialize();
  void OnFinalize();
  void OnResize();
  // The first Flip has presented a picture: there is something to save or copy now.
  void OnFirstPicture();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qx::view::Surface FBackBuffer;
  // What the last Flip presented: a picture of its own, replaced (never written into) at
  // each Flip, so a picture handed out earlier stays as it was. Null until the first Flip.
  QImage FPresented;
  mutable QImage FShown;         // ShownPicture(); null when it must be made anew
  bool FInitialized = false;
  bool FReinitializing = false;
  bool FAutoInitialized = false;
  QString FStaleMark;
  QString FStaleReason;
  QImage FStaleBanner;  // FStaleMark drawn for the current width; null without a mark
  void RenderStaleBanner();
};
