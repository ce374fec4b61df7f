// The chat client through a real ngircd (behind the testbed's TLS front)
// with the assistant bot: registration, prompts and answers of 64 KiB whose
// fragments fill the budget, the bot's faults, refusals, keep-alive on the
// manual clock, the server closing, the local disconnect, no prompt text in
// the log, and a prompt with a NUL.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "fake_api_control.h"
#include "services/ai/irc_framing.h"
#include "services/ai/irc_errors.h"
#include "services/ai/irc_service.h"
#include "services/app_settings.h"
#include "ai_test_support.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

namespace quenvex::app::test {
namespace {

QString ircFile(const char* name) {
  return QString::fromStdString(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_IRC_DIR) + '/' + name));
}

QString renderedAnswer(int bytes) {
  static QMap<int, QString> rendered;
  if (rendered.contains(bytes)) return rendered[bytes];
  QProcess python;
  python.start(QStringLiteral(QUENVEX_PYTHON3), {QString::fromStdString(quenvex_test::build_path(QUENVEX_ASSISTANT_PY)),
                                           QStringLiteral("--render"), QString::number(bytes)});
  // Until the render ends, however long a loaded machine takes to start it;
  // the bound only ends a hang.
  EXPECT_TRUE(python.waitForFinished(60000));
  return rendered[bytes] = QString::fromUtf8(python.readAllStandardOutput());
}

QString receipt(const QString& prompt) {
  const QByteArray bytes = prompt.toUtf8();
  return QStringLiteral("received %1 bytes sha256 %2")
      .arg(bytes.size())
      .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// Runs the event loop until `done` holds or the real-time limit passes.
template <typename Predicate>
bool waitUntil(Predicate done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return done();
}

// An answer that repeats pieces of the last one under its id waits for
// fresh pieces in their place; the wait is the clock's next deadline once the
// answer is complete (the keep-alive's is 10 s away). Ends it.
bool endTheWaitForFreshPieces(ManualClock& clock) {
  const bool due = waitUntil([&] {
    const std::optional<QDateTime> deadline = clock.nextDeadline();
    return deadline && clock.now().msecsTo(*deadline) <= std::chrono::milliseconds(FramingReceiver::kHeldPieceWait).count();
  });
  clock.advance(FramingReceiver::kHeldPieceWait);
  return due;
}

class IrcEndToEndTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    AppSettings settings = AppSettings::fromEnvironment();
    settings.assetsDir = QString::fromStdString(quenvex_test::build_path(QUENVEX_TEST_PKI_DIR)) + QStringLiteral("/ai-assets");
    AppSettings::set(settings);
  }

  // Each test its own channel and nickname: tests run side by side.
  std::unique_ptr<IrcService> service(const QString& channel, const QString& nickname, const char* portFile = "irc_front.port") {
    auto irc = runTask(IrcService::create(channel, QStringLiteral("127.0.0.1"), nickname, numberFromFile(ircFile(portFile))));
    QObject::connect(irc.get(), &IrcService::messages, [this](const ChatMessage& m) { received.append(m); });
    QObject::connect(irc.get(), &IrcService::isConnected, [this](bool value) { states.append(value); });
    return irc;
  }

  QString nextAnswer() {
    const qsizetype before = consumed;
    EXPECT_TRUE(waitUntil([&] { return received.size() > before; })) << "no answer";
    if (received.size() <= before) return {};
    return received[consumed++].text;
  }

  QList<ChatMessage> received;
  qsizetype consumed = 0;
  QList<bool> states;
};

TEST_F(IrcEndToEndTest, PromptsAndAnswersOf64KiBCrossTheServerIntact) {
  auto irc = service(QStringLiteral("#e2e1"), QStringLiteral("alice"));
  runVoid(irc->connect());
  EXPECT_EQ(states, QList<bool>{true});
  ASSERT_TRUE(waitUntil([&] { return irc->ownMask().has_value(); }));
  EXPECT_EQ(irc->ownMask()->section(u'!', 0, 0), u"alice");

  runVoid(irc->sendMessage(QStringLiteral("hello")));
  EXPECT_EQ(nextAnswer(), receipt(QStringLiteral("hello")));
  EXPECT_EQ(received.first().sender, u"assistant");
  EXPECT_EQ(received.first().channel, u"#e2e1");
  EXPECT_FALSE(received.first().isMe);

  // Plain lines at the edge of what the server relays whole, and fragments
  // that fill the budget: each reaches the assistant undamaged.
  const int plainBudget = 510 - irc->relayPrefixBytes() - irc_framing::utf8Length(QStringLiteral("PRIVMSG #e2e1 :"));
  const QString prompts[] = {QString(plainBudget, u'p'), QString(plainBudget + 1, u'q'),
                             QString(plainBudget - 1, u'r') + QString::fromUtf8("ش"), renderedAnswer(65536)};
  for (const QString& prompt : prompts) {
    runVoid(irc->sendMessage(prompt));
    EXPECT_EQ(nextAnswer(), receipt(prompt)) << prompt.size();
  }

  runVoid(irc->sendMessage(QStringLiteral("!answer 65536")));
  EXPECT_EQ(nextAnswer(), renderedAnswer(65536));
  runVoid(irc->sendMessage(QStringLiteral("!shuffle 3000")));
  EXPECT_EQ(nextAnswer(), renderedAnswer(3000));
  // A peer that sends plain lines: joined back into one message.
  runVoid(irc->sendMessage(QStringLiteral("!plain 2000")));
  EXPECT_EQ(nextAnswer(), renderedAnswer(2000).replace(u'\n', u' '));
  // Answers of as many fragments under one id, each followed by a late copy
  // of its last fragment: each arrives whole, none with another's end.
  runVoid(irc->sendMessage(QStringLiteral("!stray 3000")));
  EXPECT_EQ(nextAnswer(), renderedAnswer(3000));
  EXPECT_EQ(nextAnswer(), "B\n" + renderedAnswer(2998));
  // The third repeats all but the first piece of the second.
  EXPECT_TRUE(endTheWaitForFreshPieces(clock));
  EXPECT_EQ(nextAnswer(), "C\n" + renderedAnswer(2998));
  EXPECT_TRUE(logged("[irc] fragment dropped: a late copy of a delivered piece"));
  // A set with a missing fragment is never delivered; the chat goes on.
  runVoid(irc->sendMessage(QStringLiteral("!drop 3000")));
  runVoid(irc->sendMessage(QStringLiteral("after")));
  EXPECT_EQ(nextAnswer(), receipt(QStringLiteral("after")));
  runVoid(irc->dispose());
}

// Two answers under one id, the second the first with another end, so it
// opens with the assistant's usual first line (the bot's "!reuse"), and a
// late copy of the first's last fragment between them: the second's pieces
// that repeat the first's are held, and once its wait for fresh ones ends it
// arrives whole.
TEST_F(IrcEndToEndTest, AnAnswerThatOpensLikeTheLastUnderItsIdArrivesWhole) {
  auto irc = service(QStringLiteral("#e2e8"), QStringLiteral("grace"));
  runVoid(irc->connect());
  runVoid(irc->sendMessage(QStringLiteral("!reuse 3000")));
  EXPECT_EQ(nextAnswer(), renderedAnswer(3000));
  const QString edited = QStringLiteral("\n\nEdited.\n");
  EXPECT_TRUE(endTheWaitForFreshPieces(clock));
  EXPECT_EQ(nextAnswer(), renderedAnswer(3000 - static_cast<int>(edited.size())) + edited);
  EXPECT_TRUE(logged("[irc] fragment dropped: a late copy of a delivered piece"));
  runVoid(irc->dispose());
}

// An answer with a fragment missing is dropped 2 minutes after it began,
// though nothing follows it, and when the server closes the chat, each with
// one line in the log.
TEST_F(IrcEndToEndTest, AnAnswerWithAFragmentMissingIsDroppedAtItsTimeAndWhenTheChatEnds) {
  auto irc = service(QStringLiteral("#e2e9"), QStringLiteral("heidi"));
  runVoid(irc->connect());
  const auto dropped = [&](const char* why) {
    const QString start =
        QStringLiteral("[irc] fragment set dropped: incomplete %1, ").arg(QLatin1String(why));
    return std::count_if(logs.begin(), logs.end(), [&](const QString& line) { return line.contains(start); });
  };
  // The answer after each is there once the incomplete set is.
  runVoid(irc->sendMessage(QStringLiteral("!drop 3000")));
  runVoid(irc->sendMessage(QStringLiteral("after")));
  EXPECT_EQ(nextAnswer(), receipt(QStringLiteral("after")));
  clock.advance(std::chrono::seconds(120));
  EXPECT_EQ(dropped("after 120 s"), 0);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(dropped("after 120 s"), 1);

  runVoid(irc->sendMessage(QStringLiteral("!drop 3000")));
  runVoid(irc->sendMessage(QStringLiteral("again")));
  EXPECT_EQ(nextAnswer(), receipt(QStringLiteral("again")));
  runVoid(irc->sendMessage(QStringLiteral("!kill")));
  ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
  EXPECT_EQ(dropped("at disconnect"), 1);
  runVoid(irc->dispose());
  clock.advance(std::chrono::seconds(121));
  EXPECT_EQ(dropped("at disconnect"), 1);
  EXPECT_EQ(dropped("after 120 s"), 1);
  EXPECT_EQ(received.size(), 2);
}

TEST_F(IrcEndToEndTest, KeepAliveRunsOnTheClock) {
  auto irc = service(QStringLiteral("#e2e2"), QStringLiteral("bob"));
  runVoid(irc->connect());
  EXPECT_FALSE(logged("PING :quenvex-"));
  clock.advance(std::chrono::seconds(10));
  EXPECT_TRUE(logged(QStringLiteral("[irc] >> PING :quenvex-%1").arg(clock.now().toMSecsSinceEpoch())));
  EXPECT_TRUE(waitUntil([&] { return logged("PONG"); }));
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const QString& l) { return l.contains(">> PING :quenvex-"); }), 2);
  runVoid(irc->disconnect());
  runVoid(irc->disconnect());
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const QString& l) { return l.contains(">> QUIT :bye"); }), 1);
  EXPECT_EQ(states, (QList<bool>{true, false}));
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const QString& l) { return l.contains(">> PING :quenvex-"); }), 2);
  EXPECT_TRUE(isFailure<IrcStateError>(failureOf(irc->sendMessage(QStringLiteral("late")))));
}

TEST_F(IrcEndToEndTest, RefusedNicknamesEndTheRegistrationAtOnce) {
  struct Case {
    QString nickname;
    QString error;
  };
  const Case cases[] = {
      {QStringLiteral("assistant"), QStringLiteral("IRC nickname already in use: assistant")},
      {QString(40, u'n'), QStringLiteral("IRC nickname refused (432): ") + QString(40, u'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nickname.toStdString());
    auto irc = service(QStringLiteral("#e2e3"), c.nickname);
    // Well inside the 15 s limit.
    const std::exception_ptr failure = failureOf(irc->connect(), std::chrono::seconds(5));
    EXPECT_TRUE(isFailure<IrcStateError>(failure));
    EXPECT_EQ(QString::fromStdString(failureText(failure)), c.error);
    EXPECT_TRUE(logged("[irc] registration failed elapsed=") && logged(c.error));
    EXPECT_TRUE(states.isEmpty());
    runVoid(irc->dispose());
  }
}

TEST_F(IrcEndToEndTest, APeerNotIssuedByTheAiCaIsRefused) {
  auto irc = service(QStringLiteral("#e2e4"), QStringLiteral("carol"), "irc_stranger.port");
  EXPECT_TRUE(failureOf(irc->connect()));
  EXPECT_TRUE(logged("[irc] tls connect failed"));
  EXPECT_FALSE(logged(">> NICK"));
}

TEST_F(IrcEndToEndTest, TheServerClosingEndsTheConnection) {
  auto irc = service(QStringLiteral("#e2e5"), QStringLiteral("dave"));
  runVoid(irc->connect());
  runVoid(irc->sendMessage(QStringLiteral("!kill")));
  ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
  EXPECT_EQ(states, (QList<bool>{true, false}));
  EXPECT_TRUE(logged("[irc] disconnected reason=socket done localRequested=false"));
  EXPECT_EQ(irc->state(), IrcService::State::disconnected);
  runVoid(irc->dispose());
  EXPECT_TRUE(logged("[irc] duplicate disconnect ignored reason=local disconnect"));
  EXPECT_FALSE(logged(">> QUIT :bye"));
  EXPECT_TRUE(isFailure<IrcStateError>(failureOf(irc->sendMessage(QStringLiteral("x")))));
}

TEST_F(IrcEndToEndTest, NoPartOfAPromptReachesTheLog) {
  auto irc = service(QStringLiteral("#e2e6"), QStringLiteral("erin"));
  runVoid(irc->connect());
  const QString plain = QStringLiteral("zebracorn marmalade quixotic");
  runVoid(irc->sendMessage(plain));
  const QString plainAnswer = receipt(plain);
  EXPECT_EQ(nextAnswer(), plainAnswer);
  // A fragmented prompt the assistant answers by having the server close
  // the connection: the disconnect line shows the last line we wrote.
  const QString fragmented = QStringLiteral("!kill\nwombat periwinkle fjordbanjo");
  runVoid(irc->sendMessage(fragmented));
  ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
  runVoid(irc->dispose());
  ASSERT_TRUE(logged("lastClient=PRIVMSG #e2e6 :<redacted>"));
  ASSERT_TRUE(logged(">> PRIVMSG #e2e6 :<redacted>") && logged(":assistant!"));

  QStringList parts = plain.split(u' ') + fragmented.split(QRegularExpression(QStringLiteral("\\s")));
  const QString base64 = QString::fromLatin1(fragmented.toUtf8().toBase64());
  for (qsizetype i = 0; i + 8 <= base64.size(); ++i) parts.append(base64.mid(i, 8));
  const QString answerHash = plainAnswer.section(u' ', -1);
  for (qsizetype i = 0; i + 12 <= answerHash.size(); ++i) parts.append(answerHash.mid(i, 12));
  for (const QString& part : parts) {
    for (const QString& line : logs) EXPECT_FALSE(line.contains(part)) << part.toStdString() << " in " << line.toStdString();
  }
}

TEST_F(IrcEndToEndTest, APromptWithANulArrivesIntactAndTheNextIsAnswered) {
  auto irc = service(QStringLiteral("#e2e7"), QStringLiteral("frank"));
  runVoid(irc->connect());
  const QString withNul = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after");
  runVoid(irc->sendMessage(withNul));
  EXPECT_EQ(nextAnswer(), receipt(withNul));
  runVoid(irc->sendMessage(QStringLiteral("next")));
  EXPECT_EQ(nextAnswer(), receipt(QStringLiteral("next")));
  runVoid(irc->dispose());
}

}  // namespace
}  // namespace quenvex::app::test
