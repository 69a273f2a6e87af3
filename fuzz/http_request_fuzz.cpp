// What a peer sends the live view before its WebSocket, as any bytes at all: read as a
// request head or refused, never a crash. A head read whole lies within what was given and
// within the bound; only a GET is ever served or upgraded, and never one announcing a body.

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "share/http_request.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "request head: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qx::share::RequestAnswer;
  using qx::share::RequestHead;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const RequestHead head = qx::share::ReadRequestHead(bytes);
  if (head.status == RequestHead::Status::Complete &&
      (head.length > bytes.size() || head.length > qx::share::kMaxRequestHead || head.length < 4))
    fail("a head's length lies outside what was given");
  if (head.status == RequestHead::Status::TooLarge && bytes.size() < qx::share::kMaxRequestHead)
    fail("a short head was called too large");
  const RequestAnswer answer = qx::share::AnswerFor(head);
  if (answer.kind != RequestAnswer::Kind::Refuse) {
    if (head.status != RequestHead::Status::Complete || head.method != "GET") fail("served what is no whole GET");
    if (head.Has("transfer-encoding") || (head.Has("content-length") && head.Header("content-length") != "0"))
      fail("served a request with a body");
  }
  if (answer.kind == RequestAnswer::Kind::Upgrade && !qx::share::OriginIsOwn(head)) fail("upgraded another origin");
  return 0;
}
