// The chat framing: payloads against the testbed's independent cutter, the
// fragment parse rules, reassembly and plain-line merge on the manual clock,
// and the line reader's bounds.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "services/ai/framing_receiver.h"
#include "services/ai/irc_errors.h"
#include "services/ai/irc_framing.h"
#include "services/ai/irc_line_reader.h"
#include "services/ai/irc_service.h"
#include "services_test_support.h"
#include "testing/build_path.h"

namespace quenvex::app::test {
namespace {

const QString kChannel = QStringLiteral("#openclaw");
const QString kMarkerTag = QChar(0x1D) + QStringLiteral("qvfrag1:");

// Each case cut by the testbed's cutter, in one run of it.
QList<QStringList> pythonPayloads(const QJsonArray& cases) {
  QProcess python;
  python.start(QStringLiteral(QUENVEX_PYTHON3),
               {QString::fromStdString(quenvex_test::build_path(QUENVEX_QVFRAMING_PY)), QStringLiteral("cut-many")});
  python.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
  python.closeWriteChannel();
  EXPECT_TRUE(python.waitForFinished(20000));
  QList<QStringList> all;
  for (const QJsonValue& list : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
    QStringList payloads;
    for (const QJsonValue& value : list.toArray()) payloads.append(value.toString());
    all.append(payloads);
  }
  return all;
}

TEST(ChatFramingTest, PayloadsMatchTheIndependentCutter) {
  const QString fa = QString::fromUtf8("سلام دنیا ");
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  struct Case {
    const char* name;
    QString text;
    QString channel;
    int prefixBytes;
    int expectedPayloads;  // -1: do not check the count
  };
  const Case cases[] = {
      {"491 bytes fit the plain budget", QString(491, u'x'), kChannel, 0, 1},
      {"492 bytes go as fragments", QString(492, u'x'), kChannel, 0, 2},
      {"490 ASCII then a 2-byte letter: fragments", QString(490, u'x') + QString::fromUtf8("é"), kChannel, 0, -1},
      {"489 ASCII then a 2-byte letter: plain", QString(489, u'x') + QString::fromUtf8("é"), kChannel, 0, 1},
      {"a 4-byte character across the budget", QString(489, u'x') + emoji, kChannel, 0, -1},
      {"one line break", QStringLiteral("a\nb"), kChannel, 0, 1},
      {"CR LF, CR and a trailing break", QStringLiteral("a\r\n\r\nb\rc\n"), kChannel, 0, 1},
      {"Persian, many lines", (fa.repeated(40) + u'\n').repeated(20), kChannel, 0, -1},
      {"with the relay margin", QString(391, u'y'), kChannel, 100, 1},
      {"just over the relay margin", QString(392, u'y'), kChannel, 100, 2},
      {"with a known mask", QString(3000, u'z'), kChannel, 24, -1},
      {"empty text", QString(), kChannel, 0, 1},
  };
  const QString id = QStringLiteral("kq2v7h1x9");
  QJsonArray request;
  for (const Case& c : cases) request.append(QJsonArray{c.text, c.channel, id, c.prefixBytes});
  const QList<QStringList> expected = pythonPayloads(request);
  ASSERT_EQ(expected.size(), static_cast<qsizetype>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const QStringList ours = privmsgPayloadsForChannel(c.text, c.channel, id, c.prefixBytes);
    EXPECT_EQ(ours, expected[i]);
    if (c.expectedPayloads >= 0) {
      EXPECT_EQ(ours.size(), c.expectedPayloads);
    }
    for (const QString& payload : ours) {
      const int line = irc_framing::utf8Length(QStringLiteral("PRIVMSG ") + c.channel + QStringLiteral(" :") + payload);
      EXPECT_LE(line + c.prefixBytes, irc_framing::kLineBudget);
    }
  }
}

TEST(ChatFramingTest, PlainSplitAndFragmentFields) {
  EXPECT_EQ(splitPrivmsgForChannel(QStringLiteral("a\r\n\r\nb"), kChannel), (QStringList{"a", " ", "b"}));
  const QStringList one = privmsgPayloadsForChannel(QStringLiteral("hi\nthere"), kChannel, QStringLiteral("id"));
  ASSERT_EQ(one.size(), 1);
  EXPECT_TRUE(one[0].startsWith(kMarkerTag + QStringLiteral("id:00000000:00000001:")));
  // A NUL, like a line break, only travels inside the Base64.
  const QStringList nul = privmsgPayloadsForChannel(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), kChannel,
                                                    QStringLiteral("id"));
  ASSERT_EQ(nul.size(), 1);
  EXPECT_EQ(nul[0], kMarkerTag + QStringLiteral("id:00000000:00000001:YQBi"));
  const QStringList three = privmsgPayloadsForChannel(QString(1000, u'q'), kChannel, QStringLiteral("id"));
  ASSERT_EQ(three.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(three[i].startsWith(kMarkerTag + QStringLiteral("id:0000000%1:00000003:").arg(i)));
  EXPECT_EQ(irc_framing::base36(0), u"0");
  EXPECT_EQ(irc_framing::base36(1'700'000'000'000'000'000ULL), u"cwyvpelgpse8");

  const QString longChannel = QStringLiteral("#") + QString(497, u'c');
  EXPECT_THROW(splitPrivmsgForChannel(QStringLiteral("x"), longChannel), IrcStateError);
  // Room for the plain split but none for a fragment header.
  const QString tightChannel = QStringLiteral("#") + QString(470, u'c');
  EXPECT_NO_THROW(splitPrivmsgForChannel(QStringLiteral("x"), tightChannel));
  EXPECT_THROW(privmsgPayloadsForChannel(QStringLiteral("x\ny"), tightChannel, QStringLiteral("id")), IrcStateError);
}

TEST(ChatFramingTest, FragmentParseRules) {
  struct Case {
    QString text;
    bool isFragment;
  };
  const Case cases[] = {
      {kMarkerTag + QStringLiteral("abc:00000000:00000001:QQ=="), true},
      {kMarkerTag + QStringLiteral("abc:2:3:"), true},
      {kMarkerTag + QStringLiteral(":00000000:00000001:QQ=="), false},      // empty id
      {kMarkerTag + QStringLiteral("abc:00000001:00000001:QQ=="), false},   // index = total
      {kMarkerTag + QStringLiteral("abc::00000001:QQ=="), false},           // empty index
      {kMarkerTag + QStringLiteral("abc:0::QQ=="), false},                  // empty total
      {kMarkerTag + QStringLiteral("abc:0:0:QQ=="), false},                 // total 0
      {kMarkerTag + QStringLiteral("abc:-1:2:QQ=="), false},
      {kMarkerTag + QStringLiteral("abc:x:2:QQ=="), false},
      {kMarkerTag + QStringLiteral("abc:0:99999999999999999999:QQ=="), false},
      {QStringLiteral("qvfrag1:abc:0:1:QQ=="), false},                      // no marker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(IncomingFragment::tryParse(c.text).has_value(), c.isFragment);
  }
}

QString idOf(const QStringList& payloads) { return payloads.front().mid(kMarkerTag.size()).section(u':', 0, 0); }

quint64 fromBase36(const QString& digits) { return digits.toULongLong(nullptr, 36); }

using ChatFramingOnTheClockTest = ServicesTest;

TEST_F(ChatFramingOnTheClockTest, MessageIdsOnlyGrow) {
  const QString text = QStringLiteral("two\nlines");
  // Two sends in one tick of the clock.
  const QString first = idOf(privmsgPayloadsForChannel(text, kChannel));
  const QString second = idOf(privmsgPayloadsForChannel(text, kChannel));
  EXPECT_NE(first, second);
  EXPECT_GT(fromBase36(second), fromBase36(first));
  // A clock set back does not bring an id back.
  clock.setNow(clock.now().addSecs(-60));
  const QString third = idOf(privmsgPayloadsForChannel(text, kChannel));
  EXPECT_GT(fromBase36(third), fromBase36(second));
  // Once the clock is past the last id, the id is the clock in microseconds.
  clock.advance(std::chrono::seconds(120));
  EXPECT_EQ(idOf(privmsgPayloadsForChannel(text, kChannel)),
            irc_framing::base36(static_cast<quint64>(clock.now().toMSecsSinceEpoch()) * 1000));
}

class FramingReceiverTest : public ServicesTest {
 protected:
  FramingReceiver receiver{[this](const QString& sender, const QString& text) { delivered.append(sender + u'|' + text); }};
  QStringList delivered;

  QStringList fragmentsOf(const QString& text, const QString& id = QStringLiteral("m1")) {
    return privmsgPayloadsForChannel(text, kChannel, id);
  }
};

TEST_F(FramingReceiverTest, FragmentsInAnyOrderRepeatsAndSenders) {
  const QString text = QString(900, u'a') + u'\n' + QString::fromUtf8("پایان");
  const QStringList parts = fragmentsOf(text);
  ASSERT_EQ(parts.size(), 3);
  receiver.handlePrivmsg("bot", kChannel, parts[2]);
  receiver.handlePrivmsg("bot", kChannel, parts[0]);
  receiver.handlePrivmsg("bot", kChannel, parts[0]);  // a repeat only replaces its piece
  receiver.handlePrivmsg("other", kChannel, parts[0]);
  EXPECT_TRUE(delivered.isEmpty());
  receiver.handlePrivmsg("bot", kChannel, parts[1]);
  EXPECT_EQ(delivered, QStringList{"bot|" + text});
  // A late copy of a piece is dropped; the other sender's set still waits.
  receiver.handlePrivmsg("bot", kChannel, parts[1]);
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
  clock.advance(std::chrono::seconds(121));
  receiver.handlePrivmsg("bot", kChannel, fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("m2"))[0]);
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  EXPECT_EQ(delivered.last(), u"bot|x\ny");
}

TEST_F(FramingReceiverTest, ACopyOfADeliveredSetIsDroppedForTwoMinutes) {
  const QString once = fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("d1")).front();
  receiver.handlePrivmsg("bot", kChannel, once);
  receiver.handlePrivmsg("bot", kChannel, once);
  EXPECT_EQ(delivered, QStringList{"bot|x\ny"});
  EXPECT_TRUE(logged("[irc] fragment dropped: a late copy of a delivered piece"));
  EXPECT_FALSE(logged("x\ny") || logged("d1"));
  // A new id is a new message; the same id from another sender is its own.
  receiver.handlePrivmsg("bot", kChannel, fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("d2")).front());
  receiver.handlePrivmsg("other", kChannel, once);
  EXPECT_EQ(delivered, (QStringList{"bot|x\ny", "bot|x\ny", "other|x\ny"}));
  clock.advance(std::chrono::seconds(120));
  receiver.handlePrivmsg("bot", kChannel, once);
  EXPECT_EQ(delivered.size(), 3);
  // After two minutes the id is forgotten.
  clock.advance(std::chrono::seconds(1));
  receiver.handlePrivmsg("bot", kChannel, once);
  EXPECT_EQ(delivered.size(), 4);
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
}

// A peer's clock may give two answers one id (a coarse clock, two sets in
// one tick, a clock set back): the second is another text, and is shown.
TEST_F(FramingReceiverTest, AnotherTextUnderADeliveredIdIsDelivered) {
  const QString first = QStringLiteral("first\nanswer");
  const QString second = QString(900, u's') + QStringLiteral("\nsecond answer");
  for (const QString& text : {first, second, first}) {
    for (const QString& payload : fragmentsOf(text, QStringLiteral("tick"))) receiver.handlePrivmsg("bot", kChannel, payload);
  }
  EXPECT_EQ(delivered, (QStringList{"bot|" + first, "bot|" + second}));
  // The second's copy, pieces out of order, is still a copy.
  const QStringList copy = fragmentsOf(second, QStringLiteral("tick"));
  for (auto piece = copy.rbegin(); piece != copy.rend(); ++piece) receiver.handlePrivmsg("bot", kChannel, *piece);
  EXPECT_EQ(delivered.size(), 2);
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
}

// A late stray piece of a delivered set waits as a set of its own; an answer
// that then reuses the id with another count is not lost with it.
TEST_F(FramingReceiverTest, AStrayPieceOfADeliveredSetCostsNoLaterAnswerUnderItsId) {
  const QStringList first = fragmentsOf(QString(900, u'f'), QStringLiteral("tick"));
  ASSERT_EQ(first.size(), 3);
  for (const QString& payload : first) receiver.handlePrivmsg("bot", kChannel, payload);
  receiver.handlePrivmsg("bot", kChannel, first[1]);
  const QString second = QStringLiteral("a short\nsecond answer");
  for (const QString& payload : fragmentsOf(second, QStringLiteral("tick"))) receiver.handlePrivmsg("bot", kChannel, payload);
  EXPECT_EQ(delivered, (QStringList{"bot|" + QString(900, u'f'), "bot|" + second}));
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
}

// A late copy of any piece of a delivered set, then more answers of the same
// piece count under its id (a peer's clock repeating it): each arrives whole,
// none with the old answer's piece in its place.
TEST_F(FramingReceiverTest, ALateStrayPieceSplicesNoLaterAnswerUnderItsId) {
  const QString first(900, u'f');
  const QStringList firstPayloads = fragmentsOf(first, QStringLiteral("tick"));
  ASSERT_EQ(firstPayloads.size(), 3);
  for (qsizetype stray = 0; stray < firstPayloads.size(); ++stray) {
    SCOPED_TRACE(stray);
    receiver.discardAll();
    delivered.clear();
    logs.clear();
    for (const QString& payload : firstPayloads) receiver.handlePrivmsg("bot", kChannel, payload);
    receiver.handlePrivmsg("bot", kChannel, firstPayloads[stray]);
    EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
    EXPECT_TRUE(logged("[irc] fragment dropped: a late copy of a delivered piece"));
    QStringList expected{"bot|" + first};
    for (const QString& next : {QString(900, u'g'), QString(900, u'h')}) {
      const QStringList payloads = fragmentsOf(next, QStringLiteral("tick"));
      ASSERT_EQ(payloads.size(), 3);
      for (const QString& payload : payloads) receiver.handlePrivmsg("bot", kChannel, payload);
      expected.append("bot|" + next);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
    for (const QString& line : logs) EXPECT_FALSE(line.contains(u"tick") || line.contains(u"ZmZm")) << line.toStdString();
  }
  // Two minutes on, the delivered pieces are forgotten: a copy begins a set.
  clock.advance(std::chrono::seconds(121));
  receiver.handlePrivmsg("bot", kChannel, firstPayloads[2]);
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
}

// The delivered pieces remembered stay within their bound, the oldest set's
// going first: a late copy of one of its pieces then begins a set again.
TEST_F(FramingReceiverTest, TheMemoryOfDeliveredPiecesIsBounded) {
  FramingLimits limits;
  limits.maxRememberedPieces = 7;
  FramingReceiver bounded([this](const QString& sender, const QString& text) { delivered.append(sender + u'|' + text); },
                          limits);
  QList<QStringList> sets;
  for (const char16_t letter : {u'a', u'b', u'c'}) {
    sets.append(fragmentsOf(QString(900, letter), QStringLiteral("m") + QChar(letter)));
    for (const QString& payload : sets.last()) bounded.handlePrivmsg("bot", kChannel, payload);
    EXPECT_LE(bounded.rememberedPieceCount(), limits.maxRememberedPieces);
  }
  EXPECT_EQ(delivered.size(), 3);
  EXPECT_EQ(bounded.rememberedSetCount(), 2u);
  bounded.handlePrivmsg("bot", kChannel, sets[2][0]);
  EXPECT_EQ(bounded.fragmentBufferCount(), 0u) << "the newest set's pieces are remembered";
  bounded.handlePrivmsg("bot", kChannel, sets[0][0]);
  EXPECT_EQ(bounded.fragmentBufferCount(), 1u) << "the oldest set's are not";
}

TEST_F(FramingReceiverTest, ExpiryMismatchedTotalsAndUndecodableSets) {
  const QStringList parts = fragmentsOf(QString(900, u'b'));
  receiver.handlePrivmsg("bot", kChannel, parts[0]);
  clock.advance(std::chrono::seconds(121));
  receiver.handlePrivmsg("bot", kChannel, parts[1]);  // the set was dropped: a new one starts
  EXPECT_TRUE(delivered.isEmpty());
  receiver.discardAll();

  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:0:2:QU"));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:1:3:QU"));  // total differs: a set of its own
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
  EXPECT_TRUE(logged("[irc] fragment set dropped: a fragment with another count came under its id"));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:0:2:QU"));  // and back: none completes
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
  EXPECT_TRUE(delivered.isEmpty());
  receiver.discardAll();

  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("u:0:1:!!!!"));  // not Base64
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("v:0:1:/w=="));  // not UTF-8
  receiver.handlePrivmsg("bot", kChannel, QStringLiteral("still reading"));
  EXPECT_EQ(delivered, QStringList{"bot|still reading"});
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  // A text that looks like a fragment but is not one arrives as it is.
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral(":0:1:x"));
  EXPECT_EQ(delivered.last(), "bot|" + kMarkerTag + ":0:1:x");
}

TEST_F(FramingReceiverTest, PlainLongLinesMerge) {
  const QString long1(450, u'1'), long2(450, u'2'), tail(30, u'3');
  receiver.handlePrivmsg("bot", kChannel, long1);
  clock.advance(std::chrono::milliseconds(100));
  receiver.handlePrivmsg("bot", kChannel, long2);
  clock.advance(std::chrono::milliseconds(100));
  receiver.handlePrivmsg("bot", kChannel, tail);
  EXPECT_EQ(delivered, QStringList{"bot|" + long1 + long2 + tail});

  delivered.clear();
  receiver.handlePrivmsg("bot", kChannel, long1);
  receiver.handlePrivmsg("bot", kChannel, long2);
  clock.advance(std::chrono::milliseconds(119));
  EXPECT_TRUE(delivered.isEmpty());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(delivered, QStringList{"bot|" + long1 + long2});

  delivered.clear();
  receiver.handlePrivmsg("bot", kChannel, long1);
  receiver.handlePrivmsg("someone", kChannel, QStringLiteral("hi"));
  EXPECT_EQ(delivered, (QStringList{"bot|" + long1, "someone|hi"}));
}

TEST_F(FramingReceiverTest, BoundsHoldAgainstAFlood) {
  // More sets at once than kept: the oldest goes first.
  const std::size_t maxSets = receiver.limits().maxSets;
  for (std::size_t i = 0; i <= maxSets; ++i) {
    receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("s%1:0:2:QU").arg(i));
  }
  EXPECT_EQ(receiver.fragmentBufferCount(), maxSets);
  EXPECT_TRUE(logged("too many sets"));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("s1:1:2:E="));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("s0:1:2:E="));  // s0 went: a new set
  EXPECT_EQ(delivered, QStringList{"bot|AA"});
  // An endless plain flood is delivered in bounded parts.
  receiver.discardAll();
  delivered.clear();
  const QString line(10000, u'p');
  for (int i = 0; i < 120; ++i) receiver.handlePrivmsg("bot", kChannel, line);
  EXPECT_GE(delivered.size(), 1);
  for (const QString& text : delivered) EXPECT_LE(text.size(), FramingReceiver::kMaxPendingPlainBytes + line.size() + 4);
}

// An answer at the limit, 8 MiB of Base64, and one three bytes over it: a
// case each, as each moves megabytes, which takes seconds under ASan.
struct SizeCase {
  const char* name;
  qsizetype bytes;
  bool delivered;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};
class FramingReceiverSizeTest : public FramingReceiverTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FramingReceiverSizeTest, AnAnswerOf8MiBOfBase64IsDeliveredALargerOneDropped) {
  const auto [name, bytes, isDelivered] = GetParam();
  const QString answer(bytes, u'a');
  for (const QString& payload : fragmentsOf(answer, QStringLiteral("big%1").arg(bytes))) {
    receiver.handlePrivmsg("bot", kChannel, payload);
  }
  EXPECT_EQ(delivered.size(), isDelivered ? 1 : 0);
  if (isDelivered && !delivered.isEmpty()) {
    EXPECT_EQ(delivered.first().size(), 4 + bytes);
  }
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  EXPECT_EQ(logged("fragment set dropped: over 8388608 bytes of Base64"), !isDelivered);
}

constexpr qsizetype kSixMiB = 6 * 1024 * 1024;  // 8 MiB of Base64
INSTANTIATE_TEST_SUITE_P(AtTheLimit, FramingReceiverSizeTest,
                         testing::Values(SizeCase{"at", kSixMiB, true}, SizeCase{"over", kSixMiB + 3, false}));

TEST_F(FramingReceiverTest, PendingMemoryIsBoundedAsAWholeOldestSetFirst) {
  FramingLimits limits;
  limits.maxPendingBytes = 256 * 1024;
  FramingReceiver bounded([this](const QString& sender, const QString& text) { delivered.append(sender + u'|' + text); },
                          limits);
  const auto withinBound = [&] { return bounded.pendingBytes() <= limits.maxPendingBytes; };
  // An older set, waiting for its last piece.
  const QStringList older = fragmentsOf(QString(900, u'o'), QStringLiteral("older"));
  bounded.handlePrivmsg("bot", kChannel, older[0]);
  bounded.handlePrivmsg("bot", kChannel, older[1]);
  // Empty pieces count by what holding them costs: the flood cannot grow
  // without end, and the older set goes before the flood's own.
  std::optional<bool> floodKeptAtTheFirstDrop;
  for (int i = 0; i < 20000; ++i) {
    bounded.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("flood:%1:1000000000:").arg(i));
    ASSERT_TRUE(withinBound()) << i;
    if (!floodKeptAtTheFirstDrop && bounded.fragmentBufferCount() < 2) {
      floodKeptAtTheFirstDrop = bounded.pendingPieceCount() > 2;
    }
  }
  EXPECT_EQ(floodKeptAtTheFirstDrop, std::optional<bool>(true));
  EXPECT_TRUE(logged("fragment set dropped: pending sets over 262144 bytes"));
  bounded.handlePrivmsg("bot", kChannel, older[2]);
  EXPECT_TRUE(delivered.isEmpty());
  // Many sets of one-character pieces: the whole stays within the bound.
  bounded.discardAll();
  for (int set = 0; set < 32; ++set) {
    for (int i = 0; i < 1000; ++i) {
      bounded.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("m%1:%2:99999:Q").arg(set).arg(i));
      ASSERT_TRUE(withinBound());
    }
  }
  EXPECT_GT(bounded.pendingBytes(), limits.maxPendingBytes / 2);
  // Nothing of a text reaches the log.
  for (const QString& line : logs) EXPECT_FALSE(line.contains(u"flood") || line.contains(u"older")) << line.toStdString();
}

TEST(IrcLineReaderTest, LinesAcrossChunksAndBounds) {
  IrcLineReader reader;
  EXPECT_TRUE(reader.feed("PING :a\r").isEmpty());
  EXPECT_EQ(reader.feed("\nfoo\nbar\r\nrest"), (QStringList{"PING :a", "foo\nbar"}));
  // A character split across two reads arrives whole; a bad byte becomes U+FFFD.
  const QByteArray fa = QString::fromUtf8("س").toUtf8();
  EXPECT_TRUE(reader.feed(" " + fa.left(1)).isEmpty());
  EXPECT_EQ(reader.feed(fa.mid(1) + "\xff\r\n"), QStringList{QString::fromUtf8("rest س\uFFFD")});
  // An endless line is dropped up to its CR LF; the next line is read.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(reader.feed(QByteArray(4096, 'x')).isEmpty());
  EXPECT_LE(reader.pendingBytes(), IrcLineReader::kMaxLineBytes);
  EXPECT_EQ(reader.feed("tail\r\nnext\r\n"), QStringList{"next"});
  EXPECT_EQ(reader.droppedLines(), 1);
}

TEST(IrcRedactionTest, PrivmsgTextNeverReachesTheLog) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(":a!b@c PRIVMSG #x :secret words"), QStringLiteral(":a!b@c PRIVMSG #x :<redacted>")},
      // Our own lines carry no prefix.
      {QStringLiteral("PRIVMSG #x :secret words"), QStringLiteral("PRIVMSG #x :<redacted>")},
      {QStringLiteral("PRIVMSG #x :") + kMarkerTag + QStringLiteral("id:00000000:00000001:c2VjcmV0"),
       QStringLiteral("PRIVMSG #x :<redacted>")},
      {QStringLiteral("PRIVMSG #x :") + QString(300, u's'), QStringLiteral("PRIVMSG #x :<redacted>")},
      // A text that itself reads like a PRIVMSG is hidden whole.
      {QStringLiteral(":a!b@c PRIVMSG #x :secret PRIVMSG #y :words"), QStringLiteral(":a!b@c PRIVMSG #x :<redacted>")},
      {QStringLiteral(":a!b@c privmsg #x secret"), QStringLiteral(":a!b@c privmsg #x <redacted>")},
      {QStringLiteral(":a!b@c NOTICE #x :secret"), QStringLiteral(":a!b@c NOTICE #x :<redacted>")},
      {QString(300, u'n'), QString(240, u'n') + QStringLiteral("...")},
      {QStringLiteral("PING :x"), QStringLiteral("PING :x")},
      {QStringLiteral(":srv 001 nick :Welcome"), QStringLiteral(":srv 001 nick :Welcome")},
  };
  for (const auto& [line, logged] : cases) EXPECT_EQ(IrcService::redactLine(line), logged) << line.toStdString();
}

}  // namespace
}  // namespace quenvex::app::test
