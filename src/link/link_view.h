#pragma once
// What the device link reports: its log lines, status texts, unit list and the throughput
// timer's state. The link session implements it and publishes it; tests implement it
// with a recorder. Every call comes on the main thread.

#include <QString>

namespace qx {

// Panels of the main window's status bar.
inline constexpr int kStatusConnection = 0;
inline constexpr int kStatusDataRate = 1;
inline constexpr int kStatusFrameRate = 2;

// The data thread as the link window's buttons see it.
enum class DataThreadState { None, Running, Paused };

class LinkView {
 public:
  virtual ~LinkView() = default;

  virtual void AddMessLine(const QString& line) = 0;   // numbered log line
  virtual void AddPlainLine(const QString& line) = 0;  // log line without a number
  virtual void SetStatusText(int panel, const QString& text) = 0;

  // The unit list (one item per discovered unit).
  virtual void ClearUnitItems() = 0;
  virtual void AddUnitItem(const QString& text) = 0;
  virtual int UnitItemCount() const = 0;
  virtual void SetSelectedUnit(int index) = 0;
  virtual int SelectedUnit() const = 0;  // -1 when nothing is selected
  virtual QString SelectedUnitText() const = 0;

  // The link window's once-a-second throughput timer.
  virtual void SetTimerEnabled(bool enabled) = 0;

  // After every change of the data thread: made, paused, continued, cancelled.
  virtual void SetDataThreadState(DataThreadState /*state*/) {}
};

}  // namespace qx
