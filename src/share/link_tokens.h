#pragma once
// The secrets in the live view's links. Each link carries a random 128-bit token in the
// URL's fragment (which a browser never sends in a request, so it reaches no server log);
// the page hands it over on its WebSocket. The view and control tokens differ, and each
// start of sharing makes new ones, so a link given out once stops working at the next stop.

#include <QHostAddress>
#include <QString>

namespace qx::share {

inline constexpr int kTokenHexDigits = 32;

struct LinkTokens {
  QString view;
  QString control;
};

// 32 lower-case hex digits from the system's random source.
QString NewToken();
// A view and a control token, never equal.
LinkTokens NewLinkTokens();

// True when `offered` is the token `expected`; takes the same time wherever they differ,
// so the answer's timing tells nothing about the token.
bool SameToken(const QString& offered, const QString& expected);

enum class LinkKind { View, Control };

// https://ADDRESS:PORT/#v-TOKEN (or #c- for control), an IPv6 address in brackets.
QString LinkUrl(const QHostAddress& address, quint16 port, LinkKind kind, const QString& token);

}  // namespace qx::share
