/*
 * Makes the random tokens for the live view's links, compares an offered token with the expected
 * one, and builds a link's URL from the address, port, link kind and token.
 */
#include "share/link_tokens.h"

#include <QRandomGenerator>
#include <array>

namespace qx::share {

QString NewToken() {
  std::array<quint32, 4> bits{};
  QRandomGenerator::system()->fillRange(bits.data(), bits.size());
  QString token;
  token.reserve(kTokenHexDigits);
  // Each 32-bit word becomes exactly eight zero-padded hex digits, so the four words give
  // kTokenHexDigits characters; 0x1a2b becomes 00001a2b.
  for (quint32 word : bits) token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
  return token;
}

LinkTokens NewLinkTokens() {
  LinkTokens tokens{NewToken(), NewToken()};
  while (tokens.control == tokens.view) tokens.control = NewToken();
  return tokens;
}

bool SameToken(const QString& offered, const QString& expected) {
  // An empty expected token matches nothing, so an unset token never admits an empty offer.
  if (offered.size() != expected.size() || expected.isEmpty()) return false;
  char16_t difference = 0;
  for (qsizetype i = 0; i < expected.size(); ++i) difference |= offered[i].unicode() ^ expected[i].unicode();
  return difference == 0;
}

QString LinkUrl(const QHostAddress& address, quint16 port, LinkKind kind, const QString& token) {
  QString host = address.toString();
  if (address.protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
  const QLatin1String prefix(kind == LinkKind::View ? "v-" : "c-");
  return QStringLiteral("https://%1:%2/#%3%4").arg(host).arg(port).arg(prefix, token);
}

}  // namespace qx::share
