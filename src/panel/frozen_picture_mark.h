#pragma once
// Puts the stale mark on the main window's picture while the session judges it stale
// (session/stale_picture.h), and takes it away with the screen that ends the stall. The
// mark's text follows the interface language; a text is made only when the mark comes or
// goes, its reason changes, or the language switches.

#include <QObject>
#include <QTime>
#include <optional>

#include "session/stale_picture.h"
#include "ui/interface_language.h"

class TDXDraw;

namespace qx::app {

// The mark's text in the interface language: what is wrong, and since when when a screen
// was ever seen.
QString FrozenPictureText(std::optional<QTime> lastScreenAt);
// The line under it: why, as far as the link can tell, and what the user can do. `ended`:
// the screens have run out for good (a replay played to its end).
QString FrozenPictureReason(const LinkPulse& pulse, bool ended = false);

class FrozenPictureMark : public QObject {
  Q_OBJECT

 public:
  // `draw` and `stale` must outlive this object (make it a child of the window that holds
  // `draw`).
  FrozenPictureMark(TDXDraw& draw, const session::StalePicture& stale, QObject* parent = nullptr);

  bool Shown() const { return stale_.Frozen(); }

 private:
  void Present();

  TDXDraw& draw_;
  const session::StalePicture& stale_;
};

}  // namespace qx::app
