#pragma once
// The screen path as the program runs it, without windows: the data thread on a unit, its
// synchronous call into the main thread, the tile renderer drawing into an offscreen
// control. The main thread draws while it serves its events (drawUntil).

#include <QCoreApplication>
#include <cstdint>
#include <span>
#include <string>

#include "link/driver.h"
#include "link/usb_thread.h"
#include "view/offscreen_draw_control.h"
#include "view/tile_renderer.h"

namespace qx::bench {

class DrawPipeline {
 public:
  enum class Priority { Normal, BelowNormal };

  explicit DrawPipeline(Driver& driver)
      : thread_(driver, [this](std::span<const std::uint8_t> in) {
          ++drawings_;
          renderer_.DrawVideoData(in, control_);
        }) {
    renderer_.DXDrawInitialize(control_);
  }
  ~DrawPipeline() {
    stop();
    renderer_.DXDrawFinalize();
  }
  DrawPipeline(const DrawPipeline&) = delete;
  DrawPipeline& operator=(const DrawPipeline&) = delete;

  // Opens the unit at `path` and starts the data thread; false when the unit cannot be opened.
  bool start(const std::string& path, Priority priority = Priority::Normal) {
    if (!thread_.CreateHandle(QString::fromStdString(path))) return false;
    thread_.SleepTime = 500;
    if (priority == Priority::BelowNormal) thread_.SetPriorityBelowNormal();
    thread_.Start();
    started_ = true;
    return true;
  }

  // Serves the main thread's events until `count` screens have been drawn in all.
  void drawUntil(std::int64_t count) {
    while (drawings_ < count) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

  // Ends the data thread and closes the unit; the counts stay readable.
  void stop() {
    if (!started_) return;
    started_ = false;
    thread_.Terminate();
    thread_.WaitFor();
    thread_.CancelAndCloseFile();
  }

  std::int64_t drawings() const { return drawings_; }
  std::int64_t bytesReceived() const { return thread_.SummCount.load(); }

 private:
  view::OffscreenDrawControl control_;
  view::TileRenderer renderer_;
  std::int64_t drawings_ = 0;
  TUSB_Thread thread_;
  bool started_ = false;
};

}  // namespace qx::bench
