// The live view's small rules, without a server: tokens and links, the pace forced on
// wrong tokens, what a page may send, the pace of a control link's keys, and when the
// server is woken for a picture. Time is passed in by hand.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "link/instrument_keys.h"
#include "share/failure_backoff.h"
#include "share/http_request.h"
#include "share/live_share.h"
#include "share/link_tokens.h"
#include "share/page_messages.h"
#include "share/page_texts.h"
#include "share/picture_mailbox.h"
#include "share/share_keys.h"

namespace {

using namespace std::chrono_literals;
using qx::share::FailureBackoff;
using qx::share::PageMessage;

// Every test's clock is kept by hand from this fixed point, one hour past the steady clock's zero,
// so no real time is ever read.
const auto kStart = std::chrono::steady_clock::time_point{} + 1h;

// Fifty rounds of fresh tokens. The set only reaches 100 if none of the 100 tokens repeats, across
// rounds or between a view and a control token.
TEST(LinkTokens, AreFreshHexOf128BitsAndTheTwoKindsDiffer) {
  // The anchors and the lowercase-only range mean the whole string must be 32 hex digits, which is
  // 128 bits. An uppercase digit fails.
  const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const qx::share::LinkTokens tokens = qx::share::NewLinkTokens();
    EXPECT_TRUE(hex.match(tokens.view).hasMatch()) << tokens.view.toStdString();
    EXPECT_TRUE(hex.match(tokens.control).hasMatch()) << tokens.control.toStdString();
    EXPECT_NE(tokens.view, tokens.control);
    seen << tokens.view << tokens.control;
  }
  // 50 rounds × 2 tokens = 100 entries, so any duplicate anywhere shows here as a smaller count.
  EXPECT_EQ(seen.size(), 100);
}

TEST(LinkTokens, OnlyTheWholeTokenMatches) {
  const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
  struct Case {
    QString offered;
    bool same;
  };
  // Each wrong case is off by one place. The last digit changes, then the first digit, then the
  // case of the letters (the same value in uppercase is still refused), then one character too
  // few, then one too many, then nothing at all.
  const Case cases[] = {
      {token, true},
      {QStringLiteral("0123456789abcdef0123456789abcdee"), false},
      {QStringLiteral("1123456789abcdef0123456789abcdef"), false},
      {QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), false},
      {token.left(31), false},
      {token + u'0', false},
      {QString(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(qx::share::SameToken(c.offered, token), c.same) << c.offered.toStdString();
  // Two empty strings do not count as equal, so a link without a token can never be matched by a
  // page that sends none.
  EXPECT_FALSE(qx::share::SameToken(QString(), QString())) << "no token is no match for no token";
}

TEST(LinkTokens, LinksNameTheAddressAsABrowserNeedsIt) {
  using qx::share::LinkKind;
  struct Case {
    QString address;
    LinkKind kind;
    QString url;
  };
  // IPv6 addresses go inside brackets so the port colon stays readable. The token sits after "#"
  // behind a "v-" or "c-" mark for its kind. A URL fragment is not sent in a browser's request
  // line.
  const Case cases[] = {
      {"127.0.0.1", LinkKind::View, "https://127.0.0.1:8443/#v-abc"},
      {"192.168.10.20", LinkKind::Control, "https://192.168.10.20:8443/#c-abc"},
      {"::1", LinkKind::View, "https://[::1]:8443/#v-abc"},
      {"fe80::1:2", LinkKind::Control, "https://[fe80::1:2]:8443/#c-abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qx::share::LinkUrl(QHostAddress(c.address), 8443, c.kind, QStringLiteral("abc")), c.url);
}

// Each failure doubles the wait: 250, 500, 1000, 2000, 4000, 8000 ms. The seventh would be 16000
// ms but is held to 10000 ms. The clock moves on by each wait, so the next failure comes just as
// the last wait ends.
TEST(FailureBackoff, EachFailureWaitsLongerUpToTheLongestAndQuietTimeForgets) {
  FailureBackoff backoff;
  const QHostAddress guesser(QStringLiteral("10.0.0.7"));
  const QHostAddress other(QStringLiteral("10.0.0.8"));
  EXPECT_EQ(backoff.WaitFor(guesser, kStart), 0ms);
  std::vector<std::chrono::milliseconds> waits;
  auto now = kStart;
  for (int i = 0; i < 8; ++i) {
    backoff.Fail(guesser, now);
    waits.push_back(backoff.WaitFor(guesser, now));
    now += waits.back();
  }
  const std::vector<std::chrono::milliseconds> expected{250ms, 500ms, 1000ms, 2000ms, 4000ms, 8000ms, 10000ms, 10000ms};
  EXPECT_EQ(waits, expected);
  // The eighth failure was at now − 10000 ms. Asked 6000 ms after it, the wait shows 10000 − 6000
  // = 4000 ms left. The wait is counted from the last failure.
  EXPECT_EQ(backoff.WaitFor(guesser, now - 4000ms), 4000ms) << "the wait runs down with time";
  EXPECT_EQ(backoff.WaitFor(other, now), 0ms) << "another address is not slowed";

  // The address has been quiet for kForgetAfter past the end of its wait, so it is dropped. Its
  // next failure starts again at the first step.
  now += FailureBackoff::kForgetAfter;
  EXPECT_EQ(backoff.WaitFor(guesser, now), 0ms);
  backoff.Fail(guesser, now);
  EXPECT_EQ(backoff.WaitFor(guesser, now), 250ms) << "forgotten: the count starts again";
}

// Booked turns pile up as sums of the doubling delays: 250, then 250 + 500 = 750, then 750 + 1000
// = 1750, and so on up to 7750 + 8000 = 15750 ms. That last one lies past the longest delay, so
// the seventh is reckoned from the same five bookings and comes out equal.
TEST(FailureBackoff, AttemptsAtOnceAfterAFailureWaitTheirTurns) {
  FailureBackoff backoff;
  const QHostAddress guesser(QStringLiteral("10.0.0.7"));
  EXPECT_EQ(backoff.Book(guesser, kStart), 0ms) << "an address without failures waits for nothing";
  backoff.Fail(guesser, kStart);
  std::vector<std::chrono::milliseconds> turns;
  for (int i = 0; i < 7; ++i) turns.push_back(backoff.Book(guesser, kStart));
  // Each booked attempt counts as a failure until it is checked; a turn beyond the longest
  // delay is not booked (the caller turns it away), so it holds no later turn back.
  const std::vector<std::chrono::milliseconds> expected{250ms, 750ms, 1750ms, 3750ms, 7750ms, 15750ms, 15750ms};
  EXPECT_EQ(turns, expected);
  EXPECT_EQ(backoff.Book(QHostAddress(QStringLiteral("10.0.0.8")), kStart), 0ms) << "another address is not slowed";
  // A failure checked in its turn never brings the next turn forward.
  backoff.Fail(guesser, kStart + 250ms);
  // The last booked turn still ends at kStart + 15750 ms. Asked 250 ms later, it is 15750 − 250 =
  // 15500 ms away.
  EXPECT_EQ(backoff.Book(guesser, kStart + 250ms), 15500ms);
}

// What a peer may send before its WebSocket: each head read, and what the server does.
TEST(RequestHeads, OnlyTheGetsOfThePageAreServed) {
  using qx::share::AnswerFor;
  using qx::share::ReadRequestHead;
  using qx::share::RequestAnswer;
  using qx::share::RequestHead;
  using Kind = RequestAnswer::Kind;
  const QByteArray host = "Host: 10.0.0.1:8443\r\n";
  // The Connection header is a list. "Upgrade" has to be found as one of its items, not as the
  // whole value.
  const QByteArray upgrade = "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n";
  struct Case {
    const char* what;
    QByteArray bytes;
    RequestHead::Status status;
    Kind kind;
    int code;
    bool keepAlive;
  };
  const Case cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + host + "\r\n", RequestHead::Status::Complete, Kind::File, 200, true},
      {"a file, a query, closing", "GET /page.js?v=2 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
       RequestHead::Status::Complete, Kind::File, 200, false},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", RequestHead::Status::Complete, Kind::File, 200, false},
      {"the upgrade", "GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: https://10.0.0.1:8443\r\n\r\n",
       RequestHead::Status::Complete, Kind::Upgrade, 101, false},
      {"the upgrade, origin in other case", "GET /ws HTTP/1.1\r\nHost: [FE80::1]:8443\r\n" + upgrade + "Origin: https://[fe80::1]:8443\r\n\r\n",
       RequestHead::Status::Complete, Kind::Upgrade, 101, false},
      {"another site's upgrade", "GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: https://10.0.0.1.example\r\n\r\n",
       RequestHead::Status::Complete, Kind::Refuse, 403, false},
      {"a plain page's upgrade", "GET /ws HTTP/1.1\r\n" + host + upgrade + "Origin: http://10.0.0.1:8443\r\n\r\n",
       RequestHead::Status::Complete, Kind::Refuse, 403, false},
      {"/ws without the upgrade", "GET /ws HTTP/1.1\r\n" + host + "\r\n", RequestHead::Status::Complete, Kind::Refuse, 400, false},
      {"a POST", "POST / HTTP/1.1\r\n" + host + "\r\n", RequestHead::Status::Complete, Kind::Refuse, 405, false},
      {"a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n", RequestHead::Status::Complete, Kind::Refuse, 413, false},
      {"an empty body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", RequestHead::Status::Complete, Kind::File, 200, true},
      {"a chunked body", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", RequestHead::Status::Complete, Kind::Refuse, 413, false},
      {"no host", "GET / HTTP/1.1\r\n\r\n", RequestHead::Status::Complete, Kind::Refuse, 400, false},
      {"an absolute target", "GET https://10.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", RequestHead::Status::Complete, Kind::Refuse, 400, false},
      {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", RequestHead::Status::Malformed, Kind::Refuse, 400, false},
      {"a folded header", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n 2\r\n\r\n", RequestHead::Status::Malformed, Kind::Refuse, 400, false},
      {"a space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", RequestHead::Status::Malformed, Kind::Refuse, 400, false},
      {"a bare LF", "GET / HTTP/1.1\n" + host + "\r\n", RequestHead::Status::Malformed, Kind::Refuse, 400, false},
      {"a NUL", QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), RequestHead::Status::Malformed, Kind::Refuse, 400, false},
      {"a head still coming", "GET / HTTP/1.1\r\n" + host, RequestHead::Status::Incomplete, Kind::Refuse, 400, false},
      {"a head of 16 KiB without its end", "GET / HTTP/1.1\r\nX: " + QByteArray(16 * 1024, 'a'),
       RequestHead::Status::TooLarge, Kind::Refuse, 431, false},
  };
  // For each case the reader's status is checked first, then the answer the server would give to
  // that head.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RequestHead head = ReadRequestHead(c.bytes);
    EXPECT_EQ(head.status, c.status);
    const RequestAnswer answer = AnswerFor(head);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.status, c.code);
    // keepAlive is only compared when a file is served, because every other answer closes the
    // connection.
    if (c.kind == Kind::File) {
      EXPECT_EQ(answer.keepAlive, c.keepAlive);
    }
  }
  // A head that just fits is read; one byte more is too large. A pipelined request after
  // a head is left where it is.
  const QByteArray start = "GET / HTTP/1.1\r\n" + host + "X: ";
  // The start, the filler and the closing "\r\n\r\n" (4 bytes) add up to exactly kMaxRequestHead.
  const QByteArray fits = start + QByteArray(qx::share::kMaxRequestHead - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), qx::share::kMaxRequestHead);
  EXPECT_EQ(ReadRequestHead(fits).status, RequestHead::Status::Complete);
  // With 3 taken off instead of 4, the filler grows by one byte, so the head is kMaxRequestHead +
  // 1 bytes and counts as too large.
  const QByteArray over = start + QByteArray(qx::share::kMaxRequestHead - start.size() - 3, 'a') + "\r\n\r\n";
  EXPECT_EQ(ReadRequestHead(over).status, RequestHead::Status::TooLarge);
  const QByteArray one = "GET / HTTP/1.1\r\n" + host + "\r\n";
  // length counts only the first head's bytes. The pipelined GET that follows stays in the buffer
  // for the next read.
  EXPECT_EQ(ReadRequestHead(one + "GET /page.css HTTP/1.1\r\n").length, one.size());
}

// What a user may not have meant is said when sharing starts, one line each.
TEST(SharingWarnings, EveryInterfaceAndAKeyOthersCanReadAreSaid) {
  // An empty key file is made so that chmod has something to act on. The warnings look at its
  // mode, not at what it holds.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString key = dir.filePath(QStringLiteral("key.pem"));
  QFile file(key);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    const char* address;
    mode_t mode;  // of the key file; 0 for none given
    QStringList said;
  };
  const QString everyV4 = QStringLiteral("the live view listens on every network interface (0.0.0.0): whoever can reach "
                                         "this computer on port 8443 can ask for its page");
  const QString readable = QStringLiteral("the live view's key file %1 can be read by others than its owner (mode 0640); "
                                          "make it the owner's alone (chmod 600)").arg(key);
  // A loopback address and a single LAN address say nothing, and neither does a key that only its
  // owner can read. Each wildcard address, IPv4 or IPv6, gives one line naming it. With a wildcard
  // and a readable key together, the interface line comes first.
  const Case cases[] = {
      {"127.0.0.1", 0, {}},
      {"192.168.1.20", 0600, {}},
      {"0.0.0.0", 0, {everyV4}},
      {"::", 0, {QStringLiteral("the live view listens on every network interface (::): whoever can reach this "
                                "computer on port 8443 can ask for its page")}},
      {"127.0.0.1", 0640, {readable}},
      {"0.0.0.0", 0640, {everyV4, readable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.mode));
    // A mode of 0 leaves the file alone, and an empty path is passed as "no key file given".
    if (c.mode) {
      ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), c.mode), 0);
    }
    EXPECT_EQ(qx::share::SharingWarnings(QHostAddress(QString::fromLatin1(c.address)), 8443, c.mode ? key : QString()), c.said);
  }
}

// 5000 different addresses fail 1 ms apart. The table stays at kMaxAddresses, and the newest
// address is still there, so the older ones are the ones that go.
TEST(FailureBackoff, ACrowdOfAddressesDoesNotMakeItGrow) {
  FailureBackoff backoff;
  auto now = kStart;
  for (quint32 i = 0; i < 5000; ++i) {
    backoff.Fail(QHostAddress(0x0A000000u + i), now);
    now += 1ms;
  }
  EXPECT_EQ(backoff.RememberedAddresses(), FailureBackoff::kMaxAddresses);
  EXPECT_GT(backoff.WaitFor(QHostAddress(0x0A000000u + 4999), now), 0ms) << "the newest is remembered";
}

TEST(PageMessages, OnlyTheFourMessagesAreUnderstood) {
  using Kind = PageMessage::Kind;
  struct Case {
    const char* text;
    Kind kind;
    long long number;  // the sequence or the key as read
  };
  // An ack must be a whole number from 0 to 2^32 − 1. Fractions, strings and negative numbers are
  // unknown, as is resync set to false. A key is read as any integer that fits, and anything out
  // of range is left to the key check. A second field, a top-level array, broken JSON or empty
  // text are all unknown.
  const Case cases[] = {
      {R"({"token":"0123456789abcdef0123456789abcdef"})", Kind::Token, 0},
      {R"({"ack":17})", Kind::Ack, 17},
      {R"({"ack":4294967295})", Kind::Ack, 4294967295LL},
      {R"({"resync":true})", Kind::Resync, 0},
      {R"({"key":256})", Kind::Key, 256},
      {R"({"key":-1})", Kind::Key, -1},  // read, and refused by the key check
      {R"({"ack":4294967296})", Kind::Unknown, 0},
      {R"({"ack":-1})", Kind::Unknown, 0},
      {R"({"ack":1.5})", Kind::Unknown, 0},
      {R"({"ack":"1"})", Kind::Unknown, 0},
      {R"({"resync":false})", Kind::Unknown, 0},
      {R"({"key":"F1"})", Kind::Unknown, 0},
      {R"({"key":1e300})", Kind::Unknown, 0},
      {R"({"token":5})", Kind::Unknown, 0},
      {R"({"ack":1,"key":256})", Kind::Unknown, 0},
      {R"({"press":256})", Kind::Unknown, 0},
      {R"({})", Kind::Unknown, 0},
      {R"([{"ack":1}])", Kind::Unknown, 0},
      {R"({"ack":1)", Kind::Unknown, 0},
      {"", Kind::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PageMessage message = qx::share::ParsePageMessage(QString::fromUtf8(c.text));
    EXPECT_EQ(message.kind, c.kind);
    // The number is only compared for the two kinds that carry one.
    if (c.kind == Kind::Ack) {
      EXPECT_EQ(message.sequence, c.number);
    } else if (c.kind == Kind::Key) {
      EXPECT_EQ(message.key, c.number);
    }
  }
}

TEST(ShareKeys, AreTheSixteenSingleBitsOfTheWire) {
  int found = 0;
  // Bits 0 through 15 each find their own key row.
  for (int bit = 0; bit < 16; ++bit) {
    const qx::InstrumentKey* key = qx::FindInstrumentKey(1LL << bit);
    ASSERT_NE(key, nullptr) << "bit " << bit;
    EXPECT_EQ(key->bit, 1 << bit);
    ++found;
  }
  EXPECT_EQ(found, 16);
  // These values are not single bits among the low sixteen: zero, two bits set, bit 16, all bits
  // set, and a spread of many bits. Each one finds nothing.
  for (long long notAKey : {0LL, 3LL, 0x8001LL, 0x10000LL, -1LL, 0x180EELL})
    EXPECT_EQ(qx::FindInstrumentKey(notAKey), nullptr) << notAKey;
}

// The page knows the keys only from the hello: a control link's hello holds every key of
// the list, with the bit it sends as its id and every PC key that presses it, and the
// page's own source names no key bit.
TEST(ShareKeys, TheHelloGivesThePageEveryKey) {
  const QJsonObject control = QJsonDocument::fromJson(qx::share::HelloMessage(true, {})).object();
  const QJsonArray keys = control.value("keys").toArray();
  // The hello carries one entry per row of kInstrumentKeys, in the table's order, so row i and
  // entry i can be compared directly.
  ASSERT_EQ(keys.size(), static_cast<qsizetype>(std::size(qx::kInstrumentKeys)));
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const qx::InstrumentKey& row = qx::kInstrumentKeys[i];
    const QJsonObject key = keys.at(i).toObject();
    EXPECT_EQ(key.value("id").toInteger(), row.bit) << row.name;
    EXPECT_EQ(key.value("name").toString(), QString::fromUtf8(row.name));
    EXPECT_FALSE(key.value("face").toString().isEmpty()) << row.name;
    QStringList pc;
    // A zero slot in pcKeys is empty and skipped. Qt keys that map to the same browser name count
    // once, in the order they are first seen.
    for (int qtKey : row.pcKeys) {
      if (qtKey == 0) continue;
      const QString name = qx::share::BrowserKeyName(qtKey);
      EXPECT_FALSE(name.isEmpty()) << row.name << ": a PC key the page cannot name";
      if (!pc.contains(name)) pc << name;
    }
    EXPECT_EQ(key.value("pc").toVariant().toStringList(), pc) << row.name;
    // A label shows the key's name, in the desk's language: one of the page's texts.
    if (!key.value("label").toString().isEmpty())
      EXPECT_TRUE(std::any_of(std::begin(qx::share::kPageTexts), std::end(qx::share::kPageTexts),
                              [&](const char* text) { return std::string_view(text) == row.name; }))
          << row.name << " is not among the page's texts";
  }
  const QJsonObject view = QJsonDocument::fromJson(qx::share::HelloMessage(false, {})).object();
  EXPECT_TRUE(view.value("keys").toArray().isEmpty()) << "a view link has no keys to press";

  // The page's script is read from the program's own Qt resources, the same file the server hands
  // to browsers.
  QFile page(QStringLiteral(":/share/page.js"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString source = QString::fromUtf8(page.readAll());
  // No hex literal is allowed at all, so a key bit cannot hide inside one.
  EXPECT_FALSE(source.contains(QRegularExpression(QStringLiteral("\\b0[xX][0-9a-fA-F]+"))))
      << "a hexadecimal number in page.js";
  // Every run of decimal digits is checked. Numbers below 0x100 are let through as ordinary
  // constants, so in effect only bits 8 to 15 (256 to 32768) are looked for.
  QRegularExpressionMatchIterator numbers = QRegularExpression(QStringLiteral("\\b\\d+\\b")).globalMatch(source);
  while (numbers.hasNext()) {
    const long long number = numbers.next().captured().toLongLong();
    EXPECT_FALSE(number >= 0x100 && qx::FindInstrumentKey(number)) << "page.js names the key bit " << number;
  }
}

TEST(KeyPace, ABurstThenAboutTenASecond) {
  qx::share::KeyPace pace;
  auto now = kStart;
  int allowed = 0;
  // Allow returns bool, which adds as 0 or 1. Ten calls at the same instant count exactly the
  // burst.
  for (int i = 0; i < 10; ++i) allowed += pace.Allow(now);  // ten at once
  EXPECT_EQ(allowed, qx::share::KeyPace::kBurst);
  allowed = 0;
  // Over two seconds at a steady ten keys a second, 20 presses are allowed. One either way leaves
  // room for where the ticks fall.
  for (int i = 0; i < 200; ++i) {  // one every 10 ms for two seconds
    now += 10ms;
    allowed += pace.Allow(now);
  }
  EXPECT_GE(allowed, 19);
  EXPECT_LE(allowed, 21);
  // Five idle seconds would earn fifty presses. The burst size caps what a pause can save.
  now += 5s;
  allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += pace.Allow(now);
  EXPECT_EQ(allowed, qx::share::KeyPace::kBurst) << "a pause earns no more than a burst";
}

// Put returns true only when someone watches and the previous notice has been used up by a Take.
// While one picture waits untaken, newer Puts replace it without waking the server again.
TEST(PictureMailbox, WakesTheServerOnlyWhileSomeoneWatchesAndNeverLeavesAPictureUntold) {
  qx::share::PictureMailbox mailbox;
  qx::share::Picture picture{};
  // Each picture is filled with one colour, so taken[0] alone tells which Put it came from.
  const auto put = [&](std::uint8_t colour) {
    picture.fill(colour);
    return mailbox.Put(picture);
  };
  qx::share::Picture taken{};
  EXPECT_FALSE(put(1)) << "nobody watches: the server sleeps";
  EXPECT_FALSE(put(2));
  // A viewer joins: the server says so, then takes what waited.
  mailbox.SetWatched(true);
  ASSERT_TRUE(mailbox.Take(taken));
  EXPECT_EQ(taken[0], 2) << "the newest picture, not the first";
  EXPECT_FALSE(mailbox.Take(taken)) << "nothing new";
  EXPECT_TRUE(put(3)) << "taken, watched: the server must be told";
  EXPECT_FALSE(put(4)) << "told already; the newer one replaces it";
  ASSERT_TRUE(mailbox.Take(taken));
  EXPECT_EQ(taken[0], 4);
  EXPECT_TRUE(put(5));
  // The last viewer leaves.
  mailbox.SetWatched(false);
  // Picture 5 was put before the last viewer left, and it can still be taken. After that, with no
  // one watching, put(6) wakes nothing.
  ASSERT_TRUE(mailbox.Take(taken));
  EXPECT_FALSE(put(6));
}

}  // namespace
