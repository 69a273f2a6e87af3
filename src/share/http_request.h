#pragma once
// What a peer sends before its WebSocket, read without trusting it: one HTTP/1.1 request
// head at a time (the request line and the header lines up to the blank line), looked at
// in the socket's buffer before anything is taken out of it. The live view serves four
// files, a favicon and the WebSocket's upgrade, all by GET without a body; anything else
// is answered and the connection closed, without reading what follows.
//
// Plain functions of bytes, so that what a peer may send is tested and fuzzed without a
// network.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace qx::share {

// A request line and its header lines, the blank line included, at most: browsers send
// well under 2 KiB; more is no page load.
inline constexpr qsizetype kMaxRequestHead = 16 * 1024;

struct RequestHead {
  enum class Status {
    Incomplete,  // no blank line yet, and fewer than kMaxRequestHead bytes
    Complete,
    TooLarge,    // no blank line within kMaxRequestHead bytes
    Malformed,
  };
  Status status = Status::Incomplete;
  qsizetype length = 0;  // Complete: the head's bytes, its blank line included
  QByteArray method, target;
  bool http11 = false;  // HTTP/1.1 (else HTTP/1.0)
  QList<QPair<QByteArray, QByteArray>> headers;  // names lower-case, values trimmed

  // The first header of that (lower-case) name; empty when there is none.
  QByteArray Header(QByteArrayView name) const;
  bool Has(QByteArrayView name) const;
};

// Reads the head at the start of `buffered`, which may hold more (a pipelined request) or
// less (a head still coming).
RequestHead ReadRequestHead(QByteArrayView buffered);

// What the server does with a complete head.
struct RequestAnswer {
  enum class Kind {
    File,     // serve `path` (or 404)
    Upgrade,  // hand the connection to the WebSocket layer, the head still unread
    Refuse,   // answer `status` and close
  };
  Kind kind = Kind::Refuse;
  int status = 400;
  QByteArray path;  // File: the target without its query
  bool keepAlive = false;
};

// The path of the page's WebSocket.
inline constexpr char kWebSocketPath[] = "/ws";

RequestAnswer AnswerFor(const RequestHead& head);

// A WebSocket's Origin is the page's own: the scheme and the Host the browser asked for.
// A page of another site that opens the live view's WebSocket sends its own origin.
bool OriginIsOwn(const RequestHead& head);

// An answer with no body but a short text saying the status, and closing the connection.
QByteArray RefusalResponse(int status);
// The status line and the headers every answer carries, for a body of `type` and `length`.
QByteArray ResponseHead(int status, QByteArrayView type, qsizetype length, bool keepAlive);

}  // namespace qx::share
