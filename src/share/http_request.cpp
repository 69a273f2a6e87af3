/*
 * Parses an untrusted request head from buffered bytes and decides what to do with it.
 * ReadRequestHead looks for the blank line only within the first kMaxRequestHead bytes, then
 * checks the request line and each header line strictly, stopping at the first bad one. AnswerFor
 * maps the parsed head to a refusal, a file or a WebSocket upgrade. ResponseHead and
 * RefusalResponse build the reply bytes, each carrying the same fixed protective headers.
 */
#include "share/http_request.h"

#include <algorithm>

namespace qx::share {

namespace {

// The page runs only its own script and style, draws on a canvas and opens a WebSocket
// to where it came from; it may not be framed, and it sends no referrer.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool IsTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  // Or-ing 0x20 sets the ASCII lower-case bit, so both 'A'..'Z' and 'a'..'z' land in 'a'..'z', and
  // no other byte does. The string lists the other characters a token allows.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text) {
  if (text.isEmpty()) return false;
  for (char c : text)
    if (!IsTokenChar(c)) return false;
  return true;
}

// Header values are visible ASCII, spaces and tabs; no control character passes.
bool IsFieldValue(QByteArrayView text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is the one control character let through and DEL is refused; bytes above 0x7f pass.
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

bool ReadRequestLine(QByteArrayView line, RequestHead& head) {
  // Splits at the first and last space: "GET /a HTTP/1.1" gives method "GET", target "/a", version
  // "HTTP/1.1". A single space makes last equal first, and a leading space makes first zero; both
  // fail.
  const qsizetype first = line.indexOf(' ');
  const qsizetype last = line.lastIndexOf(' ');
  if (first <= 0 || last <= first) return false;
  const QByteArrayView method = line.first(first);
  const QByteArrayView target = line.sliced(first + 1, last - first - 1);
  const QByteArrayView version = line.sliced(last + 1);
  if (!IsToken(method) || target.isEmpty() || target.contains(' ')) return false;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  if (version == "HTTP/1.1") {
    head.http11 = true;
  } else if (version == "HTTP/1.0") {
    head.http11 = false;
  } else {
    return false;
  }
  head.method = method.toByteArray();
  head.target = target.toByteArray();
  return true;
}

bool ReadHeaderLine(QByteArrayView line, RequestHead& head) {
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0) return false;
  // A name must be a token: no space before the colon, no folded continuation line.
  const QByteArrayView name = line.first(colon);
  const QByteArrayView value = line.sliced(colon + 1).trimmed();
  if (!IsToken(name) || !IsFieldValue(value)) return false;
  // Names are lowered so that lookups by lower-case name match whatever case the peer sent.
  head.headers.append({name.toByteArray().toLower(), value.toByteArray()});
  return true;
}

// A comma-separated header holds `word` as one of its items, in any case.
bool ListHas(QByteArrayView list, QByteArrayView word) {
  // Items are trimmed before comparing, so "keep-alive, Upgrade" holds "upgrade".
  for (QByteArrayView item : QByteArray(list.toByteArray()).split(','))
    if (item.trimmed().compare(word, Qt::CaseInsensitive) == 0) return true;
  return false;
}

const char* ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

}  // namespace

QByteArray RequestHead::Header(QByteArrayView name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

bool RequestHead::Has(QByteArrayView name) const {
  for (const auto& header : headers)
    if (header.first == name) return true;
  return false;
}

RequestHead ReadRequestHead(QByteArrayView buffered) {
  RequestHead head;
  const QByteArrayView window = buffered.first(std::min(buffered.size(), kMaxRequestHead));
  // With no blank line in the window, a buffer already at kMaxRequestHead bytes can never complete
  // and is TooLarge. A shorter one is Incomplete, and the caller waits for more.
  const qsizetype end = window.indexOf("\r\n\r\n");
  if (end < 0) {
    head.status = buffered.size() >= kMaxRequestHead ? RequestHead::Status::TooLarge : RequestHead::Status::Incomplete;
    return head;
  }
  // Includes the blank line's four bytes, so the caller can take exactly this head and leave a
  // pipelined one in the buffer.
  head.length = end + 4;
  head.status = RequestHead::Status::Malformed;
  QByteArrayView rest = window.first(end);
  bool first = true;
  while (true) {
    // Every line ends at CRLF except the last, which runs to the end of the window before the
    // blank line.
    const qsizetype lineEnd = rest.indexOf("\r\n");
    const QByteArrayView line = lineEnd < 0 ? rest : rest.first(lineEnd);
    // A bare CR or LF inside a line is how requests are smuggled past other readers.
    if (line.contains('\r') || line.contains('\n') || line.contains('\0')) return head;
    if (!(first ? ReadRequestLine(line, head) : ReadHeaderLine(line, head))) return head;
    first = false;
    if (lineEnd < 0) break;
    rest = rest.sliced(lineEnd + 2);
  }
  head.status = RequestHead::Status::Complete;
  return head;
}

RequestAnswer AnswerFor(const RequestHead& head) {
  RequestAnswer answer;
  if (head.status == RequestHead::Status::TooLarge) {
    answer.status = 431;
    return answer;
  }
  if (head.status != RequestHead::Status::Complete) return answer;  // 400
  if (head.method != "GET") {
    answer.status = 405;
    return answer;
  }
  // A GET has no body; one announced is not read, whatever its size.
  if (head.Has("transfer-encoding") || (head.Has("content-length") && head.Header("content-length") != "0")) {
    answer.status = 413;
    return answer;
  }
  // The target must start with a slash, and an HTTP/1.1 head needs a non-empty Host; an HTTP/1.0
  // head may leave it out.
  if (!head.target.startsWith('/') || (head.http11 && head.Header("host").isEmpty())) return answer;  // 400
  const qsizetype query = head.target.indexOf('?');
  // "/index.html?x=1" gives "/index.html"; only the path decides between the WebSocket and a file.
  const QByteArray path = query < 0 ? head.target : head.target.first(query);
  if (path == kWebSocketPath) {
    // The WebSocket's address asked for without the upgrade is a mistake, said at once.
    if (!ListHas(head.Header("upgrade"), "websocket") || !ListHas(head.Header("connection"), "upgrade")) return answer;
    if (!OriginIsOwn(head)) {
      answer.status = 403;
      return answer;
    }
    answer.kind = RequestAnswer::Kind::Upgrade;
    answer.status = 101;
    return answer;
  }
  answer.kind = RequestAnswer::Kind::File;
  answer.status = 200;
  answer.path = path;
  // HTTP/1.0 always closes; HTTP/1.1 stays open unless Connection lists close.
  answer.keepAlive = head.http11 && !ListHas(head.Header("connection"), "close");
  return answer;
}

bool OriginIsOwn(const RequestHead& head) {
  const QByteArray origin = head.Header("origin");
  const QByteArray host = head.Header("host");
  if (origin.isEmpty() || host.isEmpty()) return false;
  return origin.compare(QByteArray("https://") + host, Qt::CaseInsensitive) == 0;
}

QByteArray ResponseHead(int status, QByteArrayView type, qsizetype length, bool keepAlive) {
  QByteArray head;
  head += "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonOf(status) + "\r\n";
  if (status == 405) head += "Allow: GET\r\n";
  head += "Content-Type: " + type.toByteArray() + "\r\n";
  head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += QByteArray("Content-Security-Policy: ") + kContentSecurityPolicy + "\r\n";
  head += "Referrer-Policy: no-referrer\r\n"
          "Cache-Control: no-store\r\n"
          "X-Content-Type-Options: nosniff\r\n"
          "X-Frame-Options: DENY\r\n"
          "\r\n";
  return head;
}

QByteArray RefusalResponse(int status) {
  const QByteArray body = QByteArray::number(status) + ' ' + ReasonOf(status) + '\n';
  // The length is taken from the body itself, and the connection is always closed.
  return ResponseHead(status, "text/plain; charset=utf-8", body.size(), false) + body;
}

}  // namespace qx::share
