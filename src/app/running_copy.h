#pragma once
// A second start meets the running copy: the running copy listens on a local socket beside
// its lock (in the user's private runtime folder, so only the same user can reach it),
// and a second start asks it to bring its main window to the front before it says no.
// The socket carries one request, "show", and one answer, "shown"; nothing else is read.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace qx::app {

// The socket beside the lock file `lockPath` (".lock" replaced by ".socket").
QString RunningCopySocketPath(const QString& lockPath);

class RunningCopyListener : public QObject {
  Q_OBJECT

 public:
  // Listens at `socketPath`, replacing a socket left by a copy that crashed (the caller
  // holds the lock, so no copy runs there). `showWindow` runs on each request.
  RunningCopyListener(const QString& socketPath, std::function<void()> showWindow, QObject* parent = nullptr);

  bool Listening() const;

 private:
  void answer();

  QLocalServer* server_ = nullptr;
  std::function<void()> showWindow_;
};

// In a second start: asks the running copy at `socketPath` to show its window and waits
// at most `timeoutMs` for its answer. True when it answered.
bool AskRunningCopyToShow(const QString& socketPath, int timeoutMs = 2000);

}  // namespace qx::app
