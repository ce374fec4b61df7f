// The chat framing: payloads against the testbed's independent cutter, the
// fragment parse rules, reassembly and plain-line merge on the manual clock,
// and the line reader's bounds.
#include <functional>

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
  // A late copy of a piece is held in a set of its own, which nothing
  // completes; the other sender's set still waits.
  receiver.handlePrivmsg("bot", kChannel, parts[1]);
  EXPECT_EQ(receiver.fragmentBufferCount(), 2u);
  EXPECT_EQ(delivered.size(), 1);
  clock.advance(std::chrono::seconds(121));
  receiver.handlePrivmsg("bot", kChannel, fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("m2"))[0]);
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  EXPECT_EQ(delivered.last(), u"bot|x\ny");
}

TEST_F(FramingReceiverTest, ACopyOfADeliveredSetIsDroppedForTwoMinutes) {
  const auto wait = FramingReceiver::kHeldPieceWait;
  const QString once = fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("d1")).front();
  receiver.handlePrivmsg("bot", kChannel, once);
  receiver.handlePrivmsg("bot", kChannel, once);
  // A new id is a new message; the same id from another sender is its own.
  receiver.handlePrivmsg("bot", kChannel, fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("d2")).front());
  receiver.handlePrivmsg("other", kChannel, once);
  EXPECT_EQ(delivered, (QStringList{"bot|x\ny", "bot|x\ny", "other|x\ny"}));
  // The copy waited for a fresh piece that did not come.
  clock.advance(wait);
  EXPECT_EQ(delivered.size(), 3);
  EXPECT_TRUE(logged("[irc] fragment set dropped: a copy of one delivered"));
  EXPECT_FALSE(logged("x\ny") || logged("d1"));
  clock.advance(std::chrono::seconds(120) - wait);
  receiver.handlePrivmsg("bot", kChannel, once);
  clock.advance(wait);
  EXPECT_EQ(delivered.size(), 3);
  // After two minutes the id is forgotten.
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
  clock.advance(FramingReceiver::kHeldPieceWait);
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
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u) << "the stray waits in a set of its own";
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
    EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
    QStringList expected{"bot|" + first};
    for (const QString& next : {QString(900, u'g'), QString(900, u'h')}) {
      const QStringList payloads = fragmentsOf(next, QStringLiteral("tick"));
      ASSERT_EQ(payloads.size(), 3);
      for (const QString& payload : payloads) receiver.handlePrivmsg("bot", kChannel, payload);
      expected.append("bot|" + next);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
    EXPECT_TRUE(logged("[irc] fragment dropped: a late copy of a delivered piece"));
    for (const QString& line : logs) EXPECT_FALSE(line.contains(u"tick") || line.contains(u"ZmZm")) << line.toStdString();
  }
  // Two minutes on, the delivered pieces are forgotten: a copy is an answer.
  clock.advance(std::chrono::seconds(121));
  for (const QString& payload : firstPayloads) receiver.handlePrivmsg("bot", kChannel, payload);
  EXPECT_EQ(delivered.last(), "bot|" + first);
  EXPECT_EQ(delivered.size(), 4);
}

// An answer of four pieces under a reused id, against the answer delivered
// under it before (and one of three pieces delivered under it too): a late
// copy of any piece of either, before, between or after the new answer's
// pieces, in several orders, with the new answer sharing none, some or all
// of the old one's pieces. The new answer arrives whole, once, at the latest
// when the wait for a fresh piece ends; a copy of the old one, not at all.
TEST_F(FramingReceiverTest, ALateCopyNeverSplicesDiscardsOrBlocksAnAnswer) {
  QString old;
  for (int line = 0; old.size() < 1200; ++line) old += QStringLiteral("line %1 of the old answer\n").arg(line);
  old.truncate(1200);
  const QString other = old.left(700);
  const QString id = QStringLiteral("tick");
  const QStringList oldPayloads = fragmentsOf(old, id);
  const QStringList otherPayloads = fragmentsOf(other, id);
  ASSERT_EQ(oldPayloads.size(), 4);
  ASSERT_EQ(otherPayloads.size(), 3);
  struct Sharing {
    const char* name;
    QString answer;
    int sharedPieces;
  };
  const Sharing sharings[] = {
      {"nothing", QString(1200, u'h'), 0},
      {"its first piece", old.left(400) + QString(800, u'h'), 1},
      {"its last two pieces", QString(600, u'h') + old.mid(600), 2},
      {"all but its last piece", old.left(1190) + QString(10, u'h'), 3},
      {"all but its first piece", QString(10, u'h') + old.mid(10), 3},
      {"all its pieces (a copy)", old, 4},
  };
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
  QStringList strays = oldPayloads + otherPayloads;
  for (const Sharing& sharing : sharings) {
    const QStringList answer = fragmentsOf(sharing.answer, id);
    ASSERT_EQ(answer.size(), 4);
    int shared = 0;
    for (int i = 0; i < 4; ++i) shared += answer[i] == oldPayloads[i] ? 1 : 0;
    ASSERT_EQ(shared, sharing.sharedPieces) << sharing.name;
    for (const std::vector<int>& order : orders) {
      for (qsizetype stray = 0; stray < strays.size(); ++stray) {
        for (std::size_t position = 0; position <= order.size(); ++position) {
          SCOPED_TRACE(testing::Message() << sharing.name << ", order " << order[0] << order[1] << order[2] << order[3]
                                          << ", stray " << stray << " at " << position);
          receiver.discardAll();
          delivered.clear();
          for (const QString& payload : otherPayloads + oldPayloads) receiver.handlePrivmsg("bot", kChannel, payload);
          ASSERT_EQ(delivered.size(), 2);
          delivered.clear();
          logs.clear();
          for (std::size_t next = 0; next <= order.size(); ++next) {
            if (next == position) receiver.handlePrivmsg("bot", kChannel, strays[stray]);
            if (next < order.size()) receiver.handlePrivmsg("bot", kChannel, answer[order[next]]);
          }
          const QStringList whole = sharing.sharedPieces == 4 ? QStringList() : QStringList{"bot|" + sharing.answer};
          if (sharing.sharedPieces == 0) {
            EXPECT_EQ(delivered, whole) << "an answer of fresh pieces goes at once";
          }
          clock.advance(FramingReceiver::kHeldPieceWait);
          EXPECT_EQ(delivered, whole);
          for (const QString& line : logs) EXPECT_FALSE(line.contains(id)) << line.toStdString();
        }
      }
    }
  }
}

// Strays that wait in a set make no answer landing in it older, and a set
// waiting for a fresh piece is not dropped for its age.
TEST_F(FramingReceiverTest, StraysAndTheWaitCostNoAnswerItsTime) {
  const QString id = QStringLiteral("tick");
  const QString old(1200, u'o');
  const QString answer = old.left(400) + QString(800, u'n');  // opens like the old one
  const QStringList oldPayloads = fragmentsOf(old, id);
  const QStringList payloads = fragmentsOf(answer, id);
  ASSERT_EQ(payloads.size(), 4);
  ASSERT_EQ(payloads[0], oldPayloads[0]);
  const auto feed = [&](std::initializer_list<QString> list) {
    for (const QString& payload : list) receiver.handlePrivmsg("bot", kChannel, payload);
  };
  feed({oldPayloads[0], oldPayloads[1], oldPayloads[2], oldPayloads[3]});
  // A stray begins a set; an answer comes into it 100 s later, its last
  // piece 119 s after its first.
  feed({oldPayloads[1]});
  clock.advance(std::chrono::seconds(100));
  feed({payloads[1]});
  clock.advance(std::chrono::seconds(10));
  feed({payloads[0]});
  clock.advance(std::chrono::seconds(9));
  feed({payloads[2]});
  clock.advance(std::chrono::seconds(100));
  feed({payloads[3]});
  // Complete with a held piece: 120 s after its first fresh piece it still
  // waits its turn when another fragment comes.
  clock.advance(std::chrono::milliseconds(1500));
  receiver.handlePrivmsg("bot", kChannel, fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("other")).front());
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(delivered, (QStringList{"bot|" + old, "bot|x\ny", "bot|" + answer}));
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
}

// The limit of the wait: an answer's own last piece comes later than
// kHeldPieceWait after a stray copy of the last answer's took its slot. The
// answer goes with the copy's piece in place of its own, and its own piece
// then waits alone until it expires; the log tells both, in counts only,
// and neither when the answer's piece comes in time.
TEST_F(FramingReceiverTest, ASpliceAfterTheWaitAndTheLatePieceLostAreLogged) {
  const QString id = QStringLiteral("two");  // pieces of 460 Base64 characters: 345 bytes each
  const QString old(1350, u'a');
  const QString answer(1350, u'b');
  const QStringList oldPayloads = fragmentsOf(old, id);
  const QStringList payloads = fragmentsOf(answer, id);
  ASSERT_EQ(payloads.size(), 4);
  const auto feed = [&](const QStringList& list) {
    for (const QString& payload : list) receiver.handlePrivmsg("bot", kChannel, payload);
  };
  const QString spliced = QStringLiteral("delivered with 1 of 4 pieces repeating a delivered set's");
  const QString expired = QStringLiteral("fragment set dropped: incomplete after 120 s, 1 of 4 pieces");

  feed(oldPayloads);
  feed({oldPayloads[3]});
  feed(payloads);
  EXPECT_EQ(delivered, (QStringList{"bot|" + old, "bot|" + answer}));
  EXPECT_FALSE(logged(spliced));

  receiver.discardAll();
  delivered.clear();
  feed(oldPayloads);
  feed({oldPayloads[3]});
  feed(payloads.mid(0, 3));
  clock.advance(FramingReceiver::kHeldPieceWait);
  EXPECT_EQ(delivered, (QStringList{"bot|" + old, "bot|" + QString(1035, u'b') + QString(315, u'a')}));
  EXPECT_TRUE(logged(spliced));
  feed({payloads[3]});
  clock.advance(FramingReceiver::kFragmentSetLifetime);
  EXPECT_FALSE(logged(expired));
  clock.advance(std::chrono::seconds(1));
  receiver.handlePrivmsg("bot", kChannel,
                         fragmentsOf(QStringLiteral("x\ny"), QStringLiteral("next")).front());
  EXPECT_TRUE(logged(expired));
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  for (const QString& line : logs) {
    EXPECT_FALSE(line.contains(id) || line.contains(u"YWFh") || line.contains(u"YmJi")) << line.toStdString();
  }
}

// After an answer went with a stray's piece in place of its own (logged), its
// own piece comes late, before a third answer under the id: that piece
// completes the third only in place of the third's own piece, after the wait
// and with the line in the log; the third's own piece, or a fresh set's,
// takes its place. No answer is shown spliced without its line.
TEST_F(FramingReceiverTest, ALatePieceOfASplicedAnswerCompletesNoOtherWithoutItsLine) {
  const QString id = QStringLiteral("two");  // pieces of 460 Base64 characters: 345 bytes each
  const QString first(1350, u'a'), second(1350, u'b'), third(1350, u'c');
  const QStringList firstPayloads = fragmentsOf(first, id);
  const QStringList secondPayloads = fragmentsOf(second, id);
  const QStringList thirdPayloads = fragmentsOf(third, id);
  ASSERT_EQ(thirdPayloads.size(), 4);
  const QString spliceLine = QStringLiteral("fragment set delivered with");
  const QString thirdSpliced = QString(1035, u'c') + QString(315, u'b');
  struct Arrival {
    const char* name;
    QStringList before;  // what comes between the late piece and the third answer
    std::vector<int> order;
    QString shown;
    bool atOnce;
  };
  const Arrival arrivals[] = {
      {"in order", {}, {0, 1, 2, 3}, third, true},
      {"after a stray copy of the first's piece", {firstPayloads[3]}, {0, 1, 2, 3}, third, true},
      {"its own piece of that index first", {}, {3, 0, 1, 2}, third, false},
      {"without its piece of that index", {}, {0, 1, 2}, thirdSpliced, false},
  };
  for (const Arrival& arrival : arrivals) {
    SCOPED_TRACE(arrival.name);
    receiver.discardAll();
    delivered.clear();
    logs.clear();
    const auto feed = [&](const QStringList& list) {
      for (const QString& payload : list) receiver.handlePrivmsg("bot", kChannel, payload);
    };
    feed(firstPayloads);
    feed({firstPayloads[3]});
    feed(secondPayloads.mid(0, 3));
    clock.advance(FramingReceiver::kHeldPieceWait);
    ASSERT_EQ(delivered, (QStringList{"bot|" + first, "bot|" + QString(1035, u'b') + QString(315, u'a')}));
    ASSERT_EQ(logs.filter(spliceLine).size(), 1);
    feed({secondPayloads[3]});
    clock.advance(std::chrono::seconds(30));
    feed(arrival.before);
    for (const int index : arrival.order) feed({thirdPayloads[index]});
    EXPECT_EQ(delivered.size(), arrival.atOnce ? 3 : 2);
    clock.advance(FramingReceiver::kHeldPieceWait);
    EXPECT_EQ(delivered.mid(2), QStringList{"bot|" + arrival.shown});
    // A splice has its own line; an answer whole at once, none.
    if (arrival.shown != third) {
      EXPECT_EQ(logs.filter(spliceLine).size(), 2);
    }
    if (arrival.atOnce) {
      EXPECT_EQ(logs.filter(spliceLine).size(), 1);
    }
  }
}

// The delivered pieces remembered stay within their bound, the oldest set's
// going first: a copy of it is then an answer again.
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
  for (const QString& payload : sets[2]) bounded.handlePrivmsg("bot", kChannel, payload);
  clock.advance(FramingReceiver::kHeldPieceWait);
  EXPECT_EQ(delivered.size(), 3) << "the newest set is remembered";
  for (const QString& payload : sets[0]) bounded.handlePrivmsg("bot", kChannel, payload);
  EXPECT_EQ(delivered.size(), 4) << "the oldest set is not";
}

TEST_F(FramingReceiverTest, ExpiryMismatchedTotalsAndUndecodableSets) {
  const QStringList parts = fragmentsOf(QString(900, u'b'));
  receiver.handlePrivmsg("bot", kChannel, parts[0]);
  clock.advance(std::chrono::seconds(121));
  receiver.handlePrivmsg("bot", kChannel, parts[1]);  // the set was dropped: a new one starts
  EXPECT_TRUE(delivered.isEmpty());
  receiver.discardAll();

  // Another count under an id is a set of its own, beside the first.
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:0:2:QU"));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:1:3:QU"));
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:0:2:QU"));
  EXPECT_EQ(receiver.fragmentBufferCount(), 2u);
  EXPECT_TRUE(delivered.isEmpty());
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("t:1:2:E="));
  EXPECT_EQ(delivered, QStringList{"bot|AA"});
  EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
  receiver.discardAll();
  delivered.clear();

  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("u:0:1:!!!!"));  // not Base64
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral("v:0:1:/w=="));  // not UTF-8
  receiver.handlePrivmsg("bot", kChannel, QStringLiteral("still reading"));
  EXPECT_EQ(delivered, QStringList{"bot|still reading"});
  EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
  // A text that looks like a fragment but is not one arrives as it is.
  receiver.handlePrivmsg("bot", kChannel, kMarkerTag + QStringLiteral(":0:1:x"));
  EXPECT_EQ(delivered.last(), "bot|" + kMarkerTag + ":0:1:x");
}

// An incomplete set goes at its time with no fragment after it, or when the
// chat ends, with one line in counts only. A set complete and waiting for a
// fresh piece still completes after the connection is lost; closing the
// chat drops it too.
TEST_F(FramingReceiverTest, AnIncompleteSetIsDroppedAtItsTimeOrWhenTheChatEnds) {
  const QStringList parts = fragmentsOf(QString(900, u'i'), QStringLiteral("lost"));
  ASSERT_EQ(parts.size(), 3);
  const auto droppedLines = [&] { return logs.filter(QStringLiteral("fragment set dropped")); };
  struct Ending {
    const char* name;
    std::function<void()> end;
    QString line;
  };
  const Ending endings[] = {
      {"its time passes", [&] { clock.advance(std::chrono::seconds(1)); },
       QStringLiteral("IrcService [irc] fragment set dropped: incomplete after 120 s, 2 of 3 pieces")},
      {"the connection is lost", [&] { receiver.dropIncompleteSets(); },
       QStringLiteral("IrcService [irc] fragment set dropped: incomplete at disconnect, 2 of 3 pieces")},
      {"the chat closes", [&] { receiver.discardAll(); },
       QStringLiteral("IrcService [irc] fragment set dropped: incomplete at disconnect, 2 of 3 pieces")},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    receiver.discardAll();
    logs.clear();
    receiver.handlePrivmsg("bot", kChannel, parts[0]);
    clock.advance(std::chrono::seconds(60));
    receiver.handlePrivmsg("bot", kChannel, parts[2]);
    clock.advance(std::chrono::seconds(60));  // its time runs from its first piece
    EXPECT_EQ(receiver.fragmentBufferCount(), 1u);
    EXPECT_TRUE(droppedLines().isEmpty());
    ending.end();
    EXPECT_EQ(receiver.fragmentBufferCount(), 0u);
    clock.advance(std::chrono::seconds(300));
    receiver.dropIncompleteSets();
    EXPECT_EQ(droppedLines(), QStringList{ending.line});
    EXPECT_TRUE(delivered.isEmpty());
    for (const QString& line : logs) {
      EXPECT_FALSE(line.contains(u"lost") || line.contains(u"aWlp")) << qPrintable(line);
    }
  }

  const QString old(1200, u'o');
  const QString answer = old.left(400) + QString(800, u'n');  // opens like the old one
  const QStringList oldPayloads = fragmentsOf(old, QStringLiteral("tick"));
  const QStringList payloads = fragmentsOf(answer, QStringLiteral("tick"));
  ASSERT_EQ(payloads[0], oldPayloads[0]);
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "lost");
    receiver.discardAll();
    logs.clear();
    delivered.clear();
    for (const QString& payload : oldPayloads + payloads) receiver.handlePrivmsg("bot", kChannel, payload);
    EXPECT_EQ(delivered, QStringList{"bot|" + old});
    closed ? receiver.discardAll() : receiver.dropIncompleteSets();
    clock.advance(FramingReceiver::kHeldPieceWait);
    EXPECT_EQ(delivered, closed ? QStringList{"bot|" + old} : (QStringList{"bot|" + old, "bot|" + answer}));
    const QString waiting = QStringLiteral(
        "IrcService [irc] fragment set dropped: waiting for a fresh piece at disconnect, 4 of 4 pieces");
    EXPECT_EQ(droppedLines(), closed ? QStringList{waiting} : QStringList());
  }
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
// case each, as each moves megabytes.
struct SizeCase {
  const char* name;
  qsizetype bytes;
  bool delivered;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};
class FramingReceiverSizeTest : public ServicesTest, public testing::WithParamInterface<SizeCase> {
 protected:
  // The sizes of the texts delivered: a copy of each would be megabytes more.
  std::vector<qsizetype> deliveredSizes;
  FramingReceiver receiver{
      [this](const QString&, const QString& text) { deliveredSizes.push_back(text.size()); }};

  // The fragments of an answer of `letters` letters "a" (a multiple of 3),
  // handed to the receiver as parsed: its Base64 is "YWFh" over and over, so
  // every piece is a slice of one shared text, and no payload of megabytes is
  // cut, written out or parsed for it.
  void receiveLettersA(qsizetype letters, const QString& id) {
    ASSERT_EQ(letters % 3, 0);
    constexpr qsizetype kPieceBytes = 400;
    const QString piece = QStringLiteral("YWFh").repeated(kPieceBytes / 4);
    const qsizetype base64Bytes = letters / 3 * 4;
    const qint64 total = (base64Bytes + kPieceBytes - 1) / kPieceBytes;
    for (qint64 index = 0; index < total; ++index) {
      const qsizetype size = std::min(kPieceBytes, base64Bytes - index * kPieceBytes);
      receiver.handleIncomingFragment("bot", kChannel, IncomingFragment{id, index, total, piece.left(size)});
    }
  }
};

TEST_P(FramingReceiverSizeTest, AnAnswerOf8MiBOfBase64IsDeliveredALargerOneDropped) {
  const auto [name, bytes, isDelivered] = GetParam();
  receiveLettersA(bytes, QStringLiteral("big%1").arg(bytes));
  EXPECT_EQ(deliveredSizes, isDelivered ? std::vector<qsizetype>{bytes} : std::vector<qsizetype>{});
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
