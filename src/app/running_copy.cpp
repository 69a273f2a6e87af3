/*
 * The running copy and a second start meet through a fixed exchange of two messages. The listener
 * accepts each waiting connection, reads exactly the request's length, and only on a match runs
 * the show callback and writes the answer; then it disconnects either way. AskRunningCopyToShow
 * connects, writes the request and gathers bytes until the answer's length has arrived or a wait
 * fails. Both sides find the socket by deriving its path from the same lock path.
 */
#include "app/running_copy.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace qx::app {

namespace {

constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kShownAnswer = "shown\n";
constexpr int kReadBoundMs = 1000;

}  // namespace

QString RunningCopySocketPath(const QString& lockPath) {
  QString path = lockPath;
  // "run.lock" becomes "run.socket"; a path without ".lock", such as "run", just gains the suffix:
  // "run.socket".
  if (path.endsWith(QStringLiteral(".lock"))) path.chop(5);
  return path + QStringLiteral(".socket");
}

RunningCopyListener::RunningCopyListener(const QString& socketPath, std::function<void()> showWindow,
                                         QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), showWindow_(std::move(showWindow)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a crashed copy would make listen fail, so it is removed first.
  QLocalServer::removeServer(socketPath);
  // A failure only warns: the program runs on, unreachable by a second start, and Listening()
  // reports false.
  if (!server_->listen(socketPath))
    qWarning("qx4470: a second start cannot reach this copy (%s)", qUtf8Printable(server_->errorString()));
  connect(server_, &QLocalServer::newConnection, this, &RunningCopyListener::answer);
}

bool RunningCopyListener::Listening() const { return server_->isListening(); }

void RunningCopyListener::answer() {
  // One newConnection signal can stand for several callers, so every pending one is taken.
  while (QLocalSocket* caller = server_->nextPendingConnection()) {
    connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
    // The socket deletes itself on disconnect or abort, so both lambdas reach it only through this
    // guard.
    QPointer<QLocalSocket> guarded(caller);
    connect(caller, &QLocalSocket::readyRead, this, [this, guarded] {
      // Fewer than five bytes are left for a later readyRead.
      if (!guarded || guarded->bytesAvailable() < kShowRequest.size()) return;
      const QByteArray request = guarded->read(kShowRequest.size());
      if (request == kShowRequest) {
        if (showWindow_) showWindow_();
        guarded->write(kShownAnswer.data(), kShownAnswer.size());
        guarded->flush();
      }
      // A wrong request gets no answer, only the disconnect.
      guarded->disconnectFromServer();
    });
    // A caller that says nothing in time is let go.
    QTimer::singleShot(kReadBoundMs, caller, [guarded] {
      if (guarded) guarded->abort();
    });
  }
}

bool AskRunningCopyToShow(const QString& socketPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShowRequest.data(), kShowRequest.size());
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  // Each wait is capped at the smaller of timeoutMs and kReadBoundMs, and the loop ends once six
  // bytes are in or a wait times out.
  while (answer.size() < kShownAnswer.size() && socket.waitForReadyRead(std::min(timeoutMs, kReadBoundMs)))
    answer += socket.readAll();
  return answer.startsWith(kShownAnswer.toByteArray());
}

}  // namespace qx::app
