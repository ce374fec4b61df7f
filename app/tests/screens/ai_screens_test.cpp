// The AI assistant's screens on the fake host and the manual clock: the
// chat's answer wait and its close, the Markdown of the answers, the AI
// card's states and polling, a skill's follow-up and the model choice.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QThreadPool>

#include "chat_store_copies.h"
#include "engine/method_codec.h"
#include "l10n/l10n.h"
#include "prefs/preferences.h"
#include "testing/read_only_folder.h"
#include "lines_in_view.h"
#include "screen_fixture.h"
#include "screens/ai/ai_card.h"
#include "screens/ai/chat_bubbles.h"
#include "screens/ai/chat_input_bar.h"
#include "screens/ai/chat_list.h"
#include "screens/ai/chat_markdown.h"
#include "screens/ai/chat_notice.h"
#include "screens/ai/chat_page.h"
#include "screens/ai/chat_text_view.h"
#include "screens/ai/settings_section.h"
#include "screens/ai/skills_section.h"
#include "screens/ai/smart_tips_page.h"
#include "screens/home/fade_slot.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

// The page's connection, played by the test.
class FakeChatLink final : public ChatLink {
 public:
  QCoro::Task<void> connect() override { co_return; }
  QCoro::Task<void> sendMessage(QString text) override {
    sent->append(text);
    co_return;
  }
  QCoro::Task<void> dispose() override {
    ++*disposed;
    co_return;
  }
  std::shared_ptr<QStringList> sent = std::make_shared<QStringList>();
  std::shared_ptr<int> disposed = std::make_shared<int>(0);
};

class AiScreensTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences);
    const QByteArray payload = QByteArray(R"({"sub":"anna@example.com","uuid":"u-1"})")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    app::AppState::instance().authToken = QStringLiteral("h.%1.s").arg(QString::fromLatin1(payload));
    host.answerWith(app::kVpnChannel, "httpRequest", [this](const engine::EncodableValue& arguments) {
      const auto& map = std::get<engine::EncodableMap>(arguments);
      std::string path = std::get<std::string>(map.at(engine::EncodableValue("path")));
      path = path.substr(0, path.find('?'));
      ++requests[path];
      auto& queue = scripted[path];
      std::pair<int, std::string> answer = standing.contains(path) ? standing[path] : std::pair{404, std::string("{}")};
      if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
      }
      return engine::MethodResponse{engine::MethodSuccess{app::test::envelope(answer.first, answer.second)}};
    });
    ChatPage::setDependencies({[this](app::IrcConfig config) -> QCoro::Task<std::unique_ptr<ChatLink>> {
                                 configs.append(config);
                                 auto link = std::make_unique<FakeChatLink>();
                                 sent = link->sent;
                                 disposed = link->disposed;
                                 lastLink = link.get();
                                 co_return link;
                               },
                               store.path()});
  }
  void TearDown() override {
    ChatPage::setDependencies({});
    prefs::Preferences::setDefaultInstance(nullptr);
    ScreenTest::TearDown();
  }

  void script(const std::string& path, int status, std::string body) { scripted[path].push_back({status, std::move(body)}); }
  void always(const std::string& path, int status, std::string body) { standing[path] = {status, std::move(body)}; }

  ChatPage* openChat() {
    always("/api/v1/ai/status", 200, R"({"status":"ready","irc":{"host":"127.0.0.1","port":6697,"channel":"#openclaw","nickname":"anna"}})");
    auto* page = new ChatPage;
    const auto created = [this] {
      return std::count_if(logs.begin(), logs.end(),
                           [](const QString& line) { return line.contains(QStringLiteral("[chat] creating IRC service")); });
    };
    const auto before = created();
    open(page);
    advance(50ms);
    // Past its history: a store that only reads is read through a copy made
    // off the interface thread, in real time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return created() > before; }, 10000)) << "the page never got past its history";
    return page;
  }
  void typeAndSend(ChatPage* page, const QString& text) {
    page->inputBar()->setText(text);
    page->send();
    advance(10ms);
  }
  app::ChatMessage answer(const QString& text) {
    return {QStringLiteral("%1_bot").arg(clock.now().toMSecsSinceEpoch()), QStringLiteral("#openclaw"), QStringLiteral("bot"), text,
            clock.now().toLocalTime(), false};
  }

  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
  QTemporaryDir store;
  std::map<std::string, std::deque<std::pair<int, std::string>>> scripted;
  std::map<std::string, std::pair<int, std::string>> standing;
  std::map<std::string, int> requests;
  QList<app::IrcConfig> configs;
  std::shared_ptr<QStringList> sent = std::make_shared<QStringList>();
  std::shared_ptr<int> disposed = std::make_shared<int>(0);
  FakeChatLink* lastLink = nullptr;
};

// ---- Chat page ----

TEST_F(AiScreensTest, AnAnswerWithinTheWaitEndsItWithoutAResend) {
  auto* page = openChat();
  ASSERT_TRUE(page->isConnected());
  EXPECT_EQ(page->statusText(), u"Connected");
  typeAndSend(page, QStringLiteral("  hello  "));
  EXPECT_EQ(*sent, QStringList{QStringLiteral("hello")});
  EXPECT_TRUE(page->isAwaitingResponse());
  EXPECT_TRUE(page->list()->typing()->isVisibleTo(page->list()->widget()));
  advance(89s);
  emit lastLink->messages(answer(QStringLiteral("**hi**")));
  advance(10ms);
  EXPECT_FALSE(page->isAwaitingResponse());
  EXPECT_FALSE(page->list()->typing()->isVisibleTo(page->list()->widget()));
  advance(200s);
  EXPECT_EQ(sent->size(), 1) << "no re-send after an answer";
  ASSERT_EQ(page->conversation().size(), 2);
}

TEST_F(AiScreensTest, NoAnswerResendsOnceThenTheIndicatorGoesSilently) {
  auto* page = openChat();
  typeAndSend(page, QStringLiteral("first"));
  advance(89s);
  EXPECT_EQ(sent->size(), 1);
  advance(1s);
  EXPECT_EQ(*sent, (QStringList{QStringLiteral("first"), QStringLiteral("first")})) << "the same text, once more";
  EXPECT_TRUE(page->isAwaitingResponse());
  EXPECT_EQ(page->conversation().size(), 1) << "the re-send adds nothing to the list";
  advance(90s);
  EXPECT_FALSE(page->isAwaitingResponse());
  EXPECT_FALSE(page->list()->typing()->isVisibleTo(page->list()->widget()));
  advance(300s);
  EXPECT_EQ(sent->size(), 2);
  EXPECT_EQ(page->conversation().size(), 1) << "no message is shown for the silence";

  // A second message while the first waits restarts the wait for the second only.
  typeAndSend(page, QStringLiteral("a"));
  advance(60s);
  typeAndSend(page, QStringLiteral("b"));
  advance(31s);
  EXPECT_EQ(sent->size(), 4) << "the first message's timer no longer acts";
  advance(59s);
  EXPECT_EQ(sent->last(), u"b");
}

TEST_F(AiScreensTest, SendingNeedsTextAndAConnection) {
  auto* page = openChat();
  typeAndSend(page, QStringLiteral("   \n "));
  EXPECT_TRUE(sent->isEmpty());
  emit lastLink->isConnected(false);
  advance(10ms);
  EXPECT_EQ(page->statusText(), u"Disconnected");
  EXPECT_EQ(page->statusError(), u"IRC disconnected");
  typeAndSend(page, QStringLiteral("hello"));
  EXPECT_TRUE(sent->isEmpty());
  EXPECT_EQ(page->inputBar()->text(), u"hello") << "the text stays in the field";
}

TEST_F(AiScreensTest, ACoveredPageKeepsChattingAndShowsWhatCameMeanwhile) {
  auto* page = openChat();
  FakeChatLink* link = lastLink;
  typeAndSend(page, QStringLiteral("hi"));
  open(new QWidget);  // another route covers the chat, as the renew page of a notification's tap does
  advance(10ms);
  EXPECT_FALSE(page->isClosing());
  EXPECT_EQ(*disposed, 0) << "covered, the connection stays";
  emit link->messages(answer(QStringLiteral("while covered")));
  advance(10ms);
  navigator->pop();  // the chat is on top again
  advance(10ms);
  ASSERT_EQ(page->conversation().size(), 2);
  EXPECT_EQ(page->conversation().last().text, u"while covered");
  EXPECT_FALSE(page->isAwaitingResponse());
  EXPECT_FALSE(page->list()->typing()->isVisibleTo(page->list()->widget()));
  EXPECT_EQ(page->statusText(), u"Connected");
  typeAndSend(page, QStringLiteral("and now"));
  EXPECT_EQ(*sent, (QStringList{QStringLiteral("hi"), QStringLiteral("and now")})) << "Send works after the cover";
  EXPECT_FALSE(logged(QStringLiteral("reason=route covered")));

  // What came while covered was stored too.
  navigator->pop();
  advance(10ms);
  auto* again = openChat();
  QStringList texts;
  for (const app::ChatMessage& m : again->conversation()) texts.append(m.text);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("hi"), QStringLiteral("while covered"), QStringLiteral("and now")}));
}

TEST_F(AiScreensTest, APoppedPageClosesOnceAndLaterMessagesTouchNothing) {
  auto* page = openChat();
  QPointer<ChatPage> alive(page);
  FakeChatLink* link = lastLink;
  typeAndSend(page, QStringLiteral("hi"));
  navigator->pop();
  EXPECT_TRUE(page->isClosing());
  EXPECT_EQ(*disposed, 1);
  emit link->messages(answer(QStringLiteral("late")));  // the link goes only on the next turn of the loop
  EXPECT_EQ(page->conversation().size(), 1) << "a message after the close touches nothing";
  advance(200s);
  EXPECT_EQ(sent->size(), 1) << "no re-send after the close";
  EXPECT_EQ(*disposed, 1) << "the pop and the disposal close nothing more";
  EXPECT_TRUE(logged(QStringLiteral("[chat] closing connection reason=route popped")));

  // The conversation is back on reopening (own message kept by the store).
  auto* again = openChat();
  ASSERT_EQ(again->conversation().size(), 1);
  EXPECT_EQ(again->conversation().first().text, u"hi");
  EXPECT_TRUE(again->conversation().first().isMe);
}

TEST_F(AiScreensTest, TheOptionsMenuWorksFromTheKeyboard) {
  auto* page = openChat();
  typeAndSend(page, QStringLiteral("hi"));
  auto* options = page->findChild<QWidget*>(QStringLiteral("chat_options_button"));
  ASSERT_TRUE(options);
  const auto openMenu = [&]() -> QWidget* {
    options->setFocus();
    QTest::keyClick(options, Qt::Key_Return);
    advance(10ms);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == u"chat_options_menu" && top->isVisible()) return top;
    }
    return nullptr;
  };
  QPointer<QWidget> menu = openMenu();  // it deletes itself once closed
  ASSERT_TRUE(menu) << "Return on the options button opens the menu";
  QTest::keyClick(menu, Qt::Key_Escape);
  advance(10ms);
  EXPECT_TRUE(!menu || !menu->isVisible());
  EXPECT_EQ(page->conversation().size(), 1) << "Escape leaves the record as it was";

  menu = openMenu();
  ASSERT_TRUE(menu);
  QTest::keyClick(menu, Qt::Key_Space);
  advance(10ms);
  EXPECT_TRUE(page->conversation().isEmpty()) << "Space takes the menu's entry";
}

// The store, failing: the chat says so in a line of its own (in the window's
// language), goes on unsaved, and logs the failure once with its cause.
class ChatStoreFailureTest : public AiScreensTest {
 protected:
  // SQL on the store's file from a connection of its own, as a damaged disk
  // or another program would change it under the open page.
  void onTheStoreFile(const QString& statement) {
    {
      QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
      raw.setDatabaseName(QDir(store.path()).filePath(QStringLiteral("chat.db")));
      ASSERT_TRUE(raw.open());
      QSqlQuery query(raw);
      ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
  }
  qsizetype logLines(const QString& fragment) const {
    return std::count_if(logs.begin(), logs.end(), [&](const QString& line) { return line.contains(fragment); });
  }
  static QStringList texts(const ChatPage* page) {
    QStringList result;
    for (const app::ChatMessage& m : page->conversation()) result.append(m.text);
    return result;
  }
  void leave() {
    navigator->pop();
    advance(10ms);
  }
  // The store's folder cannot be made: a file stands where it would be.
  // Undone by the returned call.
  std::function<void()> blockTheStoreFolder() {
    const QString away = store.path() + QStringLiteral(".away");
    EXPECT_TRUE(QDir().rename(store.path(), away));
    QFile blocker(store.path());
    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    return [this, away] {
      EXPECT_TRUE(QFile::remove(store.path()));
      EXPECT_TRUE(QDir().rename(away, store.path()));
    };
  }
  bool noticeShown(const ChatPage* page) const { return page->list()->notice()->isVisibleTo(page->list()->widget()); }
};

TEST_F(ChatStoreFailureTest, AStoreThatCannotBeOpenedIsToldAndTheHistoryIsBackLater) {
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  leave();

  const std::function<void()> unblock = blockTheStoreFolder();
  logs.clear();

  auto* page = openChat();
  EXPECT_TRUE(page->isConnected()) << "chatting still works";
  EXPECT_TRUE(page->conversation().isEmpty());
  ChatNoticeRow* notice = page->list()->notice();
  EXPECT_TRUE(noticeShown(page));
  EXPECT_EQ(notice->text(), u"Chat history can't be loaded or saved right now. You can keep chatting.");
  typeAndSend(page, QStringLiteral("unsaved words"));
  emit lastLink->messages(answer(QStringLiteral("an unsaved answer")));
  advance(10ms);
  EXPECT_EQ(*sent, QStringList{QStringLiteral("unsaved words")});
  EXPECT_EQ(texts(page), (QStringList{QStringLiteral("unsaved words"), QStringLiteral("an unsaved answer")}));
  EXPECT_EQ(logLines(QStringLiteral("[chat] repository failed: ")), 1) << logs.join(u'\n').toStdString();
  EXPECT_FALSE(logged(QStringLiteral("[chat] repository ready")));
  EXPECT_FALSE(logged(QStringLiteral("unsaved")));

  // In the window's language.
  setLanguage(QStringLiteral("fa"));
  advance(10ms);
  EXPECT_EQ(notice->text(), l10n(page)->aiChatHistoryUnavailable());
  EXPECT_NE(notice->text(), u"Chat history can't be loaded or saved right now. You can keep chatting.");
  setLanguage(QStringLiteral("en"));
  leave();

  // The store opens again on the next visit: the history is back.
  unblock();
  auto* again = openChat();
  EXPECT_EQ(texts(again), QStringList{QStringLiteral("kept")});
  EXPECT_FALSE(noticeShown(again));
  EXPECT_TRUE(logged(QStringLiteral("[chat] repository ready")));
}

TEST_F(ChatStoreFailureTest, ASaveThatFailsAfterAGoodOpenIsToldOnceAndLoggedWithItsCause) {
  auto* page = openChat();
  typeAndSend(page, QStringLiteral("kept"));
  emit lastLink->messages(answer(QStringLiteral("stored too")));
  advance(10ms);
  EXPECT_FALSE(noticeShown(page));

  onTheStoreFile(QStringLiteral("ALTER TABLE messages RENAME TO elsewhere"));
  typeAndSend(page, QStringLiteral("secret words"));
  emit lastLink->messages(answer(QStringLiteral("a secret answer")));
  advance(10ms);
  EXPECT_EQ(sent->last(), u"secret words") << "the text goes out though it was not stored";
  EXPECT_EQ(texts(page).size(), 4);
  ChatNoticeRow* notice = page->list()->notice();
  EXPECT_TRUE(noticeShown(page));
  // One notice, where the first save failed: after "secret words", before the answer.
  const QList<ChatBubbleRow*> rows = page->list()->rows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_GE(notice->geometry().top(), rows[2]->geometry().bottom());
  EXPECT_LE(notice->geometry().bottom(), rows[3]->geometry().top());
  EXPECT_EQ(logLines(QStringLiteral("[chat] save failed: ")), 2) << "each failed save, with its cause";
  EXPECT_TRUE(logged(QStringLiteral("no such table")));
  EXPECT_FALSE(logged(QStringLiteral("secret"))) << "no text of a message in the log";
  leave();

  onTheStoreFile(QStringLiteral("ALTER TABLE elsewhere RENAME TO messages"));
  auto* again = openChat();
  EXPECT_EQ(texts(again), (QStringList{QStringLiteral("kept"), QStringLiteral("stored too")}));
  EXPECT_FALSE(noticeShown(again));
}

TEST_F(ChatStoreFailureTest, AStoreThatCanOnlyBeReadShowsItsHistoryAndTheNotice) {
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  emit lastLink->messages(answer(QStringLiteral("stored too")));
  advance(10ms);
  leave();

  const quenvex::test::ReadOnlyFolder readOnly(store.path());
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
  logs.clear();
  auto* page = openChat();
  // Read through a copy that is made off the interface thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !texts(page).isEmpty(); }, 10000));
  EXPECT_EQ(texts(page), (QStringList{QStringLiteral("kept"), QStringLiteral("stored too")}));
  ASSERT_TRUE(noticeShown(page)) << "nothing new is kept, and the chat says so";
  const QList<ChatBubbleRow*> rows = page->list()->rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_GE(page->list()->notice()->geometry().top(), rows[1]->geometry().bottom()) << "below the history";
  EXPECT_EQ(logLines(QStringLiteral("[chat] repository read-only: ")), 1);
  EXPECT_FALSE(logged(QStringLiteral("[chat] repository ready")));
  typeAndSend(page, QStringLiteral("unsaved words"));
  EXPECT_EQ(*sent, QStringList{QStringLiteral("unsaved words")});
}

// A page closed while a copy of its large store is made for it stops the
// copy and removes it, with no turn of the event loop: as the program's end
// closes its pages, after which the open never resumes.
TEST_F(ChatStoreFailureTest, APageClosedWhileItsStoreIsCopiedStopsTheCopyAndRemovesIt) {
  app::test::storeLeftWithItsLog(store.path(), 32);
  const quenvex::test::ReadOnlyFolder readOnly(store.path());
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
  const QTemporaryDir runtimeFolder;
  const app::test::RuntimeFolder runtime(runtimeFolder.path());
  auto* page = new ChatPage;
  open(page);
  ASSERT_TRUE(runtime.waitForACopy());
  navigator->pop();
  ASSERT_TRUE(page->isClosing());
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(runtime.copies().join(u' ').toStdString(), "");
  advance(10ms);
  EXPECT_EQ(runtime.copies().join(u' ').toStdString(), "");
  EXPECT_FALSE(logged(QStringLiteral("[chat] repository failed")))
      << "a store closed with its page is no failure";
}

// A store whose files cannot be written, its log and shared memory left by a
// program that ended without closing it: SQLite opens it to read only though
// asked to write, and the chat says so at the open, not at the first save.
TEST_F(ChatStoreFailureTest, AStoreWhoseFilesCannotBeWrittenIsToldAtTheOpen) {
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  emit lastLink->messages(answer(QStringLiteral("stored too")));
  advance(10ms);
  const QString database = QDir(store.path()).filePath(QStringLiteral("chat.db"));
  const QStringList files = {database, database + "-wal", database + "-shm"};
  QTemporaryDir left;
  for (const QString& file : files) ASSERT_TRUE(QFile::copy(file, left.filePath(QFileInfo(file).fileName())));
  leave();
  std::vector<std::unique_ptr<quenvex::test::ReadOnlyFile>> locks;
  for (const QString& file : files) {
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(left.filePath(QFileInfo(file).fileName()), file));
    locks.push_back(std::make_unique<quenvex::test::ReadOnlyFile>(file));
    if (!locks.back()->holds()) GTEST_SKIP() << "no way to make a file read-only here";
  }
  logs.clear();
  auto* page = openChat();
  EXPECT_EQ(texts(page), (QStringList{QStringLiteral("kept"), QStringLiteral("stored too")}));
  EXPECT_TRUE(noticeShown(page)) << "before any save";
  EXPECT_EQ(logLines(QStringLiteral("[chat] repository read-only: ")), 1);
  EXPECT_FALSE(logged(QStringLiteral("[chat] repository ready")));
  leave();
}

// "Clear chat record" that cannot reach the record on the device removes
// nothing and says so, in the window's language; the record is there on the
// next visit either way.
TEST_F(ChatStoreFailureTest, AClearTheStoreCannotDoIsToldAndRemovesNothing) {
  const std::pair<const char*, std::function<std::function<void()>()>> stores[] = {
      {"not open", [this] { return blockTheStoreFolder(); }},
      {"read-only",
       [this]() -> std::function<void()> {
         auto readOnly = std::make_shared<quenvex::test::ReadOnlyFolder>(store.path());
         if (!readOnly->holds()) return {};  // no way to make a folder read-only here
         return [readOnly]() mutable { readOnly.reset(); };
       }},
  };
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  leave();
  for (const auto& [name, breakTheStore] : stores) {
    SCOPED_TRACE(name);
    const std::function<void()> mend = breakTheStore();
    if (!mend) continue;
    logs.clear();
    auto* page = openChat();
    typeAndSend(page, QStringLiteral("more"));
    const QStringList shown = texts(page);
    setLanguage(QStringLiteral("fa"));
    page->clearChatRecord();
    advance(10ms);
    EXPECT_EQ(texts(page), shown) << "the shown messages stay, as the stored ones do";
    EXPECT_EQ(snackBars->currentText(), AppLocalizationsFa().aiChatClearFailed());
    EXPECT_TRUE(noticeShown(page));
    EXPECT_EQ(logLines(QStringLiteral("[chat] clear failed: ")), 1);
    setLanguage(QStringLiteral("en"));
    advance(5s);  // the snack bar goes
    leave();
    mend();
    auto* again = openChat();
    EXPECT_EQ(texts(again), QStringList{QStringLiteral("kept")});
    leave();
  }
}

// The field is as tall as the one to six lines in view, as they are drawn
// in any script (Chinese, Arabic and Persian lines are taller than Latin
// ones), wherever the text is scrolled: never a line cut at the top.
TEST_F(AiScreensTest, APromptFromATipShowsWholeAndTheFieldGrowsUpToSixLines) {
  const QString prompt = QString::fromUtf8(smartTips()[3].prompt);
  const auto lines = [](int count, const QString& line) {
    QStringList all;
    for (int i = 0; i < count; ++i) all << line;
    return all.join(QLatin1Char('\n'));
  };
  const QString chinese = QStringLiteral("隧道每天晚上都会断开。");
  const QString arabic = QStringLiteral("ينقطع الاتصال كل ليلة.");
  const QString persian = QStringLiteral("اتصال هر شب قطع می‌شود.");
  for (const int width : {420, 1000}) {
    SCOPED_TRACE(width);
    window->resize(width, 800);
    auto* page = new ChatPage(prompt);
    open(page);
    advance(50ms);
    ChatInputBar* bar = page->inputBar();
    QPlainTextEdit* field = bar->field();
    QScrollBar* scroll = field->verticalScrollBar();
    int laidOut = 0;  // the field's own layout, once it is drawn
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) laidOut += block.layout()->lineCount();
    EXPECT_EQ(bar->lineCount(), laidOut);
    EXPECT_GT(laidOut, 1);
    EXPECT_EQ(scroll->maximum(), 0) << "every line of the prompt in view";
    EXPECT_EQ(shownLines(field).whole, laidOut);
    EXPECT_EQ(shownLines(field).cut, 0);

    bar->setText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni"));
    advance(10ms);
    EXPECT_EQ(shownLines(field).whole, 6) << "six lines at most";
    EXPECT_EQ(shownLines(field).cut, 0);
    EXPECT_GT(scroll->maximum(), 0) << "a longer text scrolls inside";
    const int sixHigh = field->height();
    // Lines typed away: the field shrinks with them.
    for (int key = 0; key < 12; ++key) QTest::keyClick(field, Qt::Key_Backspace);
    advance(10ms);
    EXPECT_EQ(bar->text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(shownLines(field).whole, 3) << "three lines again";
    EXPECT_EQ(scroll->maximum(), 0);
    EXPECT_LT(field->height(), sixHigh);
    // One long line counts a line per row it wraps into, at the field's width.
    bar->setText(QStringLiteral("The tunnel drops at night. ").repeated(6));
    advance(10ms);
    const int rows = field->document()->firstBlock().layout()->lineCount();  // drawn, so laid out
    EXPECT_GT(rows, 1);
    EXPECT_EQ(bar->lineCount(), std::min(rows, 6));
    EXPECT_EQ(shownLines(field).whole, std::min(rows, 6));
    EXPECT_EQ(shownLines(field).cut, 0);
    bar->clear();
    advance(10ms);
    EXPECT_EQ(shownLines(field).whole, 1);
    const int oneHigh = field->height();
    EXPECT_LT(oneHigh, sixHigh);

    // Any script: as many lines whole as are in view, as tall as drawn.
    struct Case {
      const char* name;
      QString text;
      int whole;
    };
    const std::vector<Case> cases{
        {"five lines of Chinese", lines(5, chinese), 5},
        {"six lines of Arabic", lines(6, arabic), 6},
        {"eight lines of Persian", lines(8, persian), 6},
        {"eight lines of Arabic", lines(8, arabic), 6},
        {"Latin and Persian in turn", lines(6, QStringLiteral("The tunnel drops.\n") + persian), 6},
        {"one line of Arabic", arabic, 1},
    };
    for (const Case& row : cases) {
      SCOPED_TRACE(row.name);
      bar->setText(row.text);  // the cursor at the end
      advance(10ms);
      const ShownLines shown = shownLines(field);
      EXPECT_EQ(shown.whole, row.whole);
      EXPECT_EQ(shown.cut, 0);
      const int total = field->document()->lineCount();
      EXPECT_EQ(scroll->maximum() > 0, total > 6) << "scrolls only past six lines";
      EXPECT_GT(field->height(), oneHigh) << "taller than a Latin line";
      if (total <= 6) continue;
      for (int value = 0; value <= scroll->maximum(); ++value) {
        scroll->setValue(value);
        advance(1ms);
        const ShownLines at = shownLines(field);
        EXPECT_EQ(at.whole, 6) << "scrolled to line " << value;
        EXPECT_EQ(at.cut, 0) << "scrolled to line " << value;
      }
    }
    navigator->pop();
    advance(10ms);
  }
}

// The page opens with the focus in the field; Tab moves it on, to the send
// button, as in every other field: it types no tab.
TEST_F(AiScreensTest, TabMovesTheFocusOnFromTheChatField) {
  window->activateWindow();  // focus is only real in the active window
  auto* page = new ChatPage(QString());
  open(page);
  advance(50ms);
  ChatInputBar* bar = page->inputBar();
  ASSERT_TRUE(bar->field()->hasFocus());
  QTest::keyClicks(bar->field(), QStringLiteral("hi"));
  for (int tab = 0; tab < 6; ++tab) {
    bar->field()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(bar->field(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar->sendButton()) << tab;
  }
  EXPECT_EQ(bar->text(), QStringLiteral("hi"));
  navigator->pop();
  advance(10ms);
}

// ---- Smart tips ----

TEST_F(AiScreensTest, TheSmartTipsPageFollowsTheWindowWidthUnderAPinnedBar) {
  for (const int width : {400, 900}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    auto* page = new SmartTipsPage;
    open(page);
    advance(50ms);
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("smart_tips_scroll"));
    auto* bar = page->findChild<QWidget*>(QStringLiteral("smart_tips_app_bar"));
    auto* back = page->findChild<QWidget*>(QStringLiteral("smart_tips_back"));
    ASSERT_TRUE(scroll);
    const int view = scroll->viewport()->width();
    const int column = std::min(view, 720);
    EXPECT_EQ(scroll->widget()->width(), view) << "the content is as wide as the view";
    for (int i = 0; i < 5; ++i) {
      auto* card = page->findChild<QWidget*>(QStringLiteral("smart_tip_%1").arg(i));
      const QRect inContent(card->mapTo(scroll->widget(), QPoint(0, 0)), card->size());
      EXPECT_EQ(inContent.left(), (view - column) / 2 + 20) << i;
      EXPECT_EQ(inContent.width(), column - 40) << i;
      if (i == 4) {
        EXPECT_EQ(inContent.bottom() + 1 + 32, scroll->widget()->height()) << "nothing to scroll past the last card";
      }
    }
    // The bar: open at the top, collapsed and pinned once scrolled, the back
    // button always on it and above the cards.
    ASSERT_TRUE(bar && back);
    const auto backOnTheBar = [&] {
      const QPoint centre = back->mapTo(page, back->rect().center());
      QWidget* hit = page->childAt(centre);
      return bar->isAncestorOf(hit) && bar->geometry().contains(back->geometry().translated(bar->pos()));
    };
    EXPECT_EQ(bar->height(), 168);
    EXPECT_TRUE(backOnTheBar());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    advance(10ms);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 112);
    EXPECT_EQ(bar->height(), 56);
    EXPECT_EQ(bar->y(), 0);
    EXPECT_TRUE(backOnTheBar());
    scroll->verticalScrollBar()->setValue(40);
    advance(10ms);
    EXPECT_EQ(bar->height(), 128);
    navigator->pop();
    advance(10ms);
  }
}
TEST_F(AiScreensTest, SetUpFailuresOnlyColourTheStatus) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"provisioning", 200, R"({"status":"provisioning"})", "AI backend provisioning"},
      {"unauthorized", 401, R"({"error":"invalid_auth"})", "AI backend unauthorized"},
      {"not json", 200, "<html>", "Config fetch failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standing["/api/v1/ai/status"] = {c.status, c.body};
    auto* page = new ChatPage(QStringLiteral("Watch my returns"));
    open(page);
    advance(50ms);
    EXPECT_EQ(page->statusError(), QString::fromLatin1(c.error));
    EXPECT_EQ(page->statusText(), u"Disconnected");
    EXPECT_EQ(page->statusColor(), QColor(0xFF, 0xB4, 0xA8));
    EXPECT_EQ(page->inputBar()->text(), u"Watch my returns") << "the prompt waits in the field, unsent";
    EXPECT_EQ(page->inputBar()->field()->textCursor().position(), page->inputBar()->text().size());
    navigator->pop();
    advance(10ms);
    app::AppState::instance().authToken = QStringLiteral("h.e30.s");
  }
  EXPECT_TRUE(configs.isEmpty()) << "no connection without settings";
}

// ---- Bubbles and Markdown ----

TEST_F(AiScreensTest, OwnMessagesStayLiteralAnswersAreMarkdownWithLineBreaks) {
  const QString text = QStringLiteral("**bold** and `code`\nsecond line\n\n- item");
  ChatBubbleRow own({QStringLiteral("1_me"), QStringLiteral("#c"), QStringLiteral("me"), text, QDateTime::currentDateTime(), true});
  ChatBubbleRow theirs({QStringLiteral("1_b"), QStringLiteral("#c"), QStringLiteral("b"), text, QDateTime::currentDateTime(), false});
  EXPECT_EQ(own.textView()->plainText(), text);
  const QString rendered = theirs.textView()->plainText();
  EXPECT_FALSE(rendered.contains(QLatin1Char('*')));
  EXPECT_FALSE(rendered.contains(QLatin1Char('`')));
  EXPECT_TRUE(rendered.contains(QStringLiteral("bold and code\u2028second line")) ||
              rendered.contains(QStringLiteral("bold and code\nsecond line")))
      << "a single line break stays a break: " << rendered.toStdString();

  EXPECT_EQ(keepSingleLineBreaks(QStringLiteral("a\nb\n\n```\nx\ny\n```\n|a|b|\n|-|-|")),
            QStringLiteral("a  \nb\n\n```\nx\ny\n```\n|a|b|\n|-|-|"));
}

// A long history shows only the rows in or near the view; every row the
// view reaches, after a scroll or a taller window, is shown.
TEST_F(AiScreensTest, ALongHistoryShowsTheRowsTheViewReaches) {
  ChatList list;
  list.resize(420, 300);
  list.show();
  QList<app::ChatMessage> history;
  for (int i = 0; i < 120; ++i) {
    history.append({QStringLiteral("%1_m").arg(i), QStringLiteral("#c"), QStringLiteral("b"), QStringLiteral("**Answer** %1").arg(i),
                    QDateTime::currentDateTime(), i % 2 == 0});
  }
  list.setItems(history, false);
  const auto expectViewCovered = [&list](const char* when) {
    const int top = list.verticalScrollBar()->value();
    const int bottom = top + list.viewport()->height();
    int shown = 0;
    for (ChatBubbleRow* row : list.rows()) {
      const QRect place = row->geometry();
      if (place.bottom() >= top && place.top() <= bottom) {
        EXPECT_TRUE(row->isVisible()) << when << ": row at " << place.top();
      }
      shown += row->isVisible();
    }
    EXPECT_LT(shown, list.rows().size() / 2) << when << ": rows far from the view stay hidden";
  };
  expectViewCovered("opened at the top");
  list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
  expectViewCovered("at the end");
  list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
  expectViewCovered("half way");
  list.resize(420, 700);
  expectViewCovered("in a taller window");
}

// Ids repeat in memory (lines of one sender in one millisecond): every
// group keeps one row of its own through updates, and none is left behind.
TEST_F(AiScreensTest, GroupsSharingAnIdKeepARowEachThroughUpdates) {
  ChatList list;
  list.resize(420, 600);
  list.show();
  const QDateTime now = QDateTime::currentDateTime();
  const QList<app::ChatMessage> groups = {{QStringLiteral("5_b"), QStringLiteral("#c"), QStringLiteral("b"), QStringLiteral("one"), now, false},
                                          {QStringLiteral("5_b"), QStringLiteral("#c"), QStringLiteral("b"), QStringLiteral("two"), now, true},
                                          {QStringLiteral("5_b"), QStringLiteral("#c"), QStringLiteral("b"), QStringLiteral("three"), now, false}};
  for (int update = 0; update < 3; ++update) {
    list.setItems(groups, false);
    pump();
    QStringList shown;
    for (ChatBubbleRow* row : list.widget()->findChildren<ChatBubbleRow*>()) shown.append(row->textView()->plainText());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("two")})) << "update " << update;
  }
}

// A table right after a code box: the importer's leftovers (an empty first
// paragraph in the first cell, the fence's format on it) must not move that
// cell's text down nor draw the code box over the table.
TEST_F(AiScreensTest, ATableAfterACodeBoxKeepsItsHeadRowOnOneLine) {
  QTextDocument document;
  setChatMarkdown(document, QStringLiteral("Run:\n\n```\nreturns list\n```\n\n| Item | Refund | Due |\n|---|---|---|\n| A | 1 | x |\n\nSee"));
  document.setTextWidth(500);
  const std::vector<ChatDecoration> decorations = chatDecorations(document);
  QTextTable* table = nullptr;
  for (QTextFrame* frame : document.rootFrame()->childFrames()) table = table ? table : qobject_cast<QTextTable*>(frame);
  ASSERT_NE(table, nullptr);
  std::vector<double> tops;
  for (int column = 0; column < 3; ++column) {
    const QTextTableCell cell = table->cellAt(0, column);
    const QTextBlock block = cell.firstCursorPosition().block();
    EXPECT_FALSE(block.text().isEmpty()) << "column " << column;
    EXPECT_FALSE(block.blockFormat().nonBreakableLines()) << "column " << column;
    tops.push_back(document.documentLayout()->blockBoundingRect(block).top());
  }
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_EQ(tops[1], tops[2]);
  ASSERT_EQ(decorations.size(), 1u);
  EXPECT_LT(decorations[0].rect.bottom(), document.documentLayout()->frameBoundingRect(table).top())
      << "the code box ends above the table";
}

class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

TEST_F(AiScreensTest, WebLinksOpenThroughTheDesktopAndBareWordsDoNothing) {
  LinkCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  EXPECT_TRUE(openChatLink(QStringLiteral("https://example.com/a")));
  EXPECT_FALSE(openChatLink(QStringLiteral("word")));
  EXPECT_FALSE(openChatLink(QString()));
  EXPECT_FALSE(openChatLink(QStringLiteral("http://[bad")));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("https://example.com/a")));
}

TEST_F(AiScreensTest, TypingDotsPeakAThirdOfACycleApart) {
  // Through the indicator as it runs: each dot's highest point, sampled
  // every 25 ms over one 900 ms cycle, comes 300 ms after the previous one's,
  // and no two dots are high together.
  TypingBubble bubble;
  bubble.show();
  std::array<int, 3> peakAt{-1, -1, -1};
  std::array<double, 3> highest{};
  for (int ms = 0; ms < 900; ms += 25) {
    const std::array<double, 3> lifts = bubble.lifts();
    int high = 0;
    for (int i = 0; i < 3; ++i) {
      if (lifts[i] > highest[i]) highest[i] = lifts[i], peakAt[i] = ms;
      if (lifts[i] > 4) ++high;
    }
    EXPECT_LE(high, 1) << "two dots high together at " << ms << " ms";
    advance(25ms);
  }
  EXPECT_EQ(peakAt, (std::array<int, 3>{225, 525, 825}));
  for (double lift : highest) EXPECT_NEAR(lift, 5, 1e-9);
  EXPECT_EQ(jumpingDotLift(0.75, 0), 0) << "not moved while the sine is negative";
}

// ---- AI card ----

// ---- Chat page: the store's word, its snack bar, the keys on opening ----

// Opened on a store that gives its history but keeps nothing new: the line
// says only that nothing is saved, in each language of the catalogue.
TEST_F(AiScreensTest, AStoreThatOnlyReadsSaysNothingIsSavedNotThatNothingLoads) {
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  navigator->pop();
  advance(10ms);
  const quenvex::test::ReadOnlyFolder readOnly(store.path());
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";

  auto* page = openChat();
  // Read through a copy that is made off the interface thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->conversation().isEmpty(); }, 10000));
  ASSERT_EQ(page->conversation().size(), 1) << "the history is on screen";
  ChatNoticeRow* notice = page->list()->notice();
  ASSERT_TRUE(notice->isVisibleTo(page->list()->widget()));
  EXPECT_EQ(notice->text(), u"Chat history can't be saved right now. You can keep chatting.");
  for (const char* language : {"es", "fa", "ru", "zh", "en"}) {
    SCOPED_TRACE(language);
    setLanguage(QString::fromLatin1(language));
    advance(10ms);
    EXPECT_EQ(notice->text(), l10n(page)->aiChatHistoryNotSaved());
    EXPECT_NE(notice->text(), l10n(page)->aiChatHistoryUnavailable());
  }
}

// A clear the store refuses is told above the input bar, which stays in
// sight (the Persian text takes two lines), and only while its page is open:
// the next visit's clear that succeeds shows nothing old.
TEST_F(AiScreensTest, AFailedClearIsToldAboveTheInputBarUntilThePageCloses) {
  auto* first = openChat();
  typeAndSend(first, QStringLiteral("kept"));
  navigator->pop();
  advance(10ms);
  for (const char* language : {"en", "fa"}) {
    SCOPED_TRACE(language);
    setLanguage(QString::fromLatin1(language));
    {
      const quenvex::test::ReadOnlyFolder readOnly(store.path());
      if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
      auto* page = openChat();
      page->clearChatRecord();
      advance(10ms);
      ASSERT_EQ(snackBars->currentText(), l10n(page)->aiChatClearFailed());
      const QRect bar(snackBars->mapTo(window, QPoint(0, 0)), snackBars->size());
      const QRect input(page->inputBar()->mapTo(window, QPoint(0, 0)), page->inputBar()->size());
      EXPECT_LE(bar.bottom(), input.top()) << "above the input bar, not over it";
      EXPECT_GT(bar.top(), 0);
      navigator->pop();
      advance(10ms);
      EXPECT_EQ(snackBars->currentText(), std::nullopt) << "it ends with its page";
      EXPECT_FALSE(snackBars->isVisible());
    }
    auto* again = openChat();
    again->clearChatRecord();
    advance(10ms);
    EXPECT_TRUE(again->conversation().isEmpty());
    EXPECT_EQ(snackBars->currentText(), std::nullopt);
    EXPECT_FALSE(snackBars->isVisible());
    navigator->pop();
    advance(10ms);
    typeAndSend(openChat(), QStringLiteral("kept"));  // a record to clear again
    navigator->pop();
    advance(10ms);
  }
}

// The keys go to the input field from the moment the page opens.
TEST_F(AiScreensTest, TheFieldHasTheKeysWhenThePageOpens) {
  auto* page = openChat();
  EXPECT_EQ(QApplication::focusWidget(), page->inputBar()->field());
  QTest::keyClicks(nullptr, QStringLiteral("hello"));  // to wherever the keys go
  EXPECT_EQ(page->inputBar()->text(), u"hello");
}

TEST_F(AiScreensTest, TheCardShowsEachStateAndPollsOnlyWhileProvisioning) {
  const qint64 created = clock.now().toSecsSinceEpoch() - 90;
  script("/api/v1/ai/status", 200, QStringLiteral(R"({"status":"provisioning","created_at":%1})").arg(created).toStdString());
  always("/api/v1/ai/status", 200, QStringLiteral(R"({"status":"provisioning","created_at":%1})").arg(created).toStdString());
  auto* page = new QWidget;
  auto* card = new AiCard(page);
  card->resize(600, 400);
  open(page);
  advance(50ms);
  EXPECT_TRUE(card->isPolling());
  EXPECT_EQ(card->provisioningProgressPercent(), 50);
  EXPECT_EQ(find<ui::Text>("ai_progress_figure")->text(), u"50%");
  EXPECT_NE(find("ai_delete_tile"), nullptr);
  EXPECT_FALSE(find("ai_restart_tile")->isVisibleTo(card));
  const int before = requests["/api/v1/ai/status"];
  advance(9s);
  EXPECT_EQ(requests["/api/v1/ai/status"], before);
  advance(1s);
  EXPECT_EQ(requests["/api/v1/ai/status"], before + 1) << "every 10 s";
  EXPECT_EQ(find<ui::Text>("ai_progress_figure")->text(), u"55%");
  advance(100s);
  EXPECT_EQ(find<ui::Text>("ai_progress_figure")->text(), u"99%") << "held at 99 until the status changes";

  always("/api/v1/ai/status", 200, R"({"status":"ready"})");
  always("/api/v1/ai/usage/weekly", 200, R"({"buckets":[{"cost":1,"request_count":4},{"cost":2,"request_count":3}],"weekly_limit":5})");
  advance(10s);
  EXPECT_FALSE(card->isPolling());
  EXPECT_FALSE(card->isTrackingProgress());
  EXPECT_TRUE(find("ai_ready_assistant")->isVisibleTo(card));
  EXPECT_TRUE(find("ai_restart_tile")->isVisibleTo(card));
  EXPECT_EQ(find<ui::Text>("ai_usage_limit")->text(), u"60% of weekly limit");
  EXPECT_EQ(find<ui::Text>("ai_usage_subtitle")->text(), u"7 requests this week");
  const int settled = requests["/api/v1/ai/status"];
  advance(60s);
  EXPECT_EQ(requests["/api/v1/ai/status"], settled) << "no polling once ready";

  // Gone while provisioning, both timers running: neither ticks on.
  always("/api/v1/ai/status", 200, R"({"status":"provisioning"})");
  auto* second = new QWidget;
  auto* provisioning = new AiCard(second);
  provisioning->resize(600, 400);
  open(second);
  advance(50ms);
  ASSERT_TRUE(provisioning->isPolling());
  ASSERT_TRUE(provisioning->isTrackingProgress());
  advance(10s);
  const int polled = requests["/api/v1/ai/status"];
  ASSERT_EQ(polled, settled + 2) << "the first read and one poll";
  delete second;
  advance(60s);
  EXPECT_EQ(requests["/api/v1/ai/status"], polled) << "no poll of a card that is gone";
}

// In the home sheet another tab hides the card: it keeps polling (its state
// and timers persist), but it is not shown (no taps, no focus) and nothing of
// it animates.
TEST_F(AiScreensTest, AHiddenTabKeepsPollingWithItsAnimationsStopped) {
  always("/api/v1/ai/status", 200, R"({"status":"provisioning"})");
  auto* page = new QWidget;
  auto* card = new AiCard;
  auto* slot = new FadeSlot(card, 0, page);
  slot->resize(600, 400);
  slot->setShown(true, false);
  open(page);
  advance(50ms);
  const auto runningAnimations = [card] {
    int running = 0;
    for (auto* animation : card->findChildren<ui::Animation*>()) running += animation->isRunning() ? 1 : 0;
    return running;
  };
  ASSERT_GT(runningAnimations(), 0) << "the provisioning spinner turns";

  slot->setShown(false);
  advance(500ms);
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(runningAnimations(), 0);
  const int before = requests["/api/v1/ai/status"];
  advance(20s);
  EXPECT_EQ(requests["/api/v1/ai/status"], before + 2) << "still polled every 10 s";
  EXPECT_TRUE(card->isTrackingProgress());

  slot->setShown(true);
  advance(500ms);
  EXPECT_GT(runningAnimations(), 0) << "turns again once shown";
}

TEST_F(AiScreensTest, TheCardOffersReserveAndRetryAndDeleteClearsTheModelCache) {
  script("/api/v1/ai/status", 500, R"({"error":"boom"})");
  always("/api/v1/ai/status", 200, R"({"status":"missing"})");
  auto* page = new QWidget;
  auto* card = new AiCard(page);
  card->resize(600, 400);
  open(page);
  advance(50ms);
  EXPECT_EQ(find<ui::Text>("ai_status_title")->text(), u"AI Backend Unavailable");
  QTest::mouseClick(find("ai_status_card"), Qt::LeftButton);
  advance(50ms);
  EXPECT_EQ(find<ui::Text>("ai_status_title")->text(), u"Reserve AI Backend");
  EXPECT_FALSE(find("ai_delete_tile")->isVisibleTo(card));

  script("/api/v1/ai/droplets", 500, R"({"error":"quota"})");
  QTest::mouseClick(find("ai_reserve_button"), Qt::LeftButton);
  advance(50ms);
  EXPECT_EQ(snackBars->currentText(), u"Could not reserve AI backend. Please try again.");
  script("/api/v1/ai/droplets", 200, R"({"status":"ready"})");
  always("/api/v1/ai/usage/weekly", 500, "{}");
  QTest::mouseClick(find("ai_reserve_button"), Qt::LeftButton);
  advance(50ms);
  EXPECT_TRUE(find("ai_ready_assistant")->isVisibleTo(card)) << "ready at once, no provisioning";
  EXPECT_FALSE(card->isPolling());
  EXPECT_EQ(find<ui::Text>("ai_usage_subtitle")->text(), u"Usage unavailable");

  preferences->set(QStringLiteral("ai_model_level:u-1"), QStringLiteral("advanced"));
  script("/api/v1/ai/droplets/delete", 200, "{}");
  QTest::mouseClick(find("ai_delete_tile"), Qt::LeftButton);
  advance(300ms);
  QTest::mouseClick(find("ai_delete_confirm"), Qt::LeftButton);
  advance(300ms);
  EXPECT_EQ(requests["/api/v1/ai/droplets/delete"], 1);
  EXPECT_FALSE(preferences->getString(QStringLiteral("ai_model_level:u-1")).has_value());
  EXPECT_EQ(card->status()->status, app::AiBackendStatus::missing);
}

// Each glass card casts the soft purple shadow of its look, into the gap
// under it; the page far from the cards keeps its own colour.
TEST_F(AiScreensTest, TheGlassCardsCastAPurpleShadow) {
  always("/api/v1/ai/status", 200, R"({"status":"ready"})");
  always("/api/v1/ai/usage/weekly", 200, R"({"buckets":[],"weekly_limit":5})");
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  page->setPalette(QPalette(Qt::white));
  auto* card = new AiCard(page);
  card->setGeometry(0, 16, 600, 500);
  open(page);
  advance(50ms);
  const QImage image = page->grab().toImage();
  const auto pixel = [&](QPoint at) { return image.pixelColor(at * image.devicePixelRatio()); };
  for (const char* key : {"ai_ready_assistant", "ai_usage_card"}) {
    SCOPED_TRACE(key);
    QWidget* glass = find(QString::fromLatin1(key));
    ASSERT_TRUE(glass && glass->isVisible());
    const QColor under = pixel(glass->mapTo(page, QPoint(glass->width() / 2, glass->height() + 4)));
    EXPECT_LT(under.green(), 252) << "shaded";
    EXPECT_GT(under.blue(), under.green() + 2) << "in purple";
  }
  EXPECT_EQ(pixel(QPoint(300, page->height() - 4)), QColor(Qt::white));
}

// The card goes while its delete request is held: the answer finds nothing of
// the card to touch (the sanitizer pass reports any read of it), yet the
// server is gone, so the cached level still goes too; no status is read.
TEST_F(AiScreensTest, ACardGoneDuringItsDeleteIsNotTouchedByTheAnswer) {
  always("/api/v1/ai/status", 200, R"({"status":"provisioning"})");
  auto* page = new QWidget;
  auto* card = new AiCard(page);
  card->resize(600, 400);
  open(page);
  advance(50ms);
  QTest::mouseClick(find("ai_delete_tile"), Qt::LeftButton);
  advance(300ms);
  preferences->set(QStringLiteral("ai_model_level:u-1"), QStringLiteral("advanced"));
  host.hold(app::kVpnChannel, "httpRequest");
  QTest::mouseClick(find("ai_delete_confirm"), Qt::LeftButton);
  advance(300ms);
  ASSERT_EQ(host.callsOf("httpRequest").size(), static_cast<size_t>(requests["/api/v1/ai/status"] + 1))
      << "the delete request waits";
  delete page;
  const int statusReads = requests["/api/v1/ai/status"];
  script("/api/v1/ai/droplets/delete", 200, "{}");
  host.release(app::kVpnChannel, "httpRequest");
  advance(300ms);
  EXPECT_EQ(requests["/api/v1/ai/droplets/delete"], 1);
  EXPECT_FALSE(preferences->getString(QStringLiteral("ai_model_level:u-1")).has_value());
  EXPECT_EQ(requests["/api/v1/ai/status"], statusReads) << "no status read for a card that is gone";
}

// ---- Skills ----

TEST_F(AiScreensTest, AnInstallIsFollowedUntilTheBackendReportsIt) {
  always("/api/v1/ai/status", 200,
         R"({"status":"ready","public_ipv4":"127.0.0.1","gateway_admin_token":"gw"})");
  always("/api/v1/ai/skills/catalog", 200,
         R"({"featured":[{"skill_id":"a","name":"Alpha","description":"Reads MAIL"}],"all":[{"skill_id":"a","name":"Alpha"},{"skill_id":"b","name":"Beta","description":"x"}]})");
  always("/api/v1/ai/skills/installed", 200, R"({"skills":[]})");
  // The AI server's gateway, played here: it takes each install with `gatewayAnswer`.
  int gatewayAnswer = 500;
  QStringList installsSent;
  const app::DropletPost gateway = [&](QString, QString, QJsonObject body) -> QCoro::Task<int> {
    installsSent.append(body.value(QStringLiteral("skill_id")).toString());
    co_return gatewayAnswer;
  };
  auto* page = new QWidget;
  auto* section =
      new SkillsSection({}, app::SkillsService(app::HTTPClient::shared(), app::AiService(), gateway), page);
  // Rebuilt lists leave their old cards hidden until deleted.
  const auto card = [&](const char* key) -> QWidget* {
    for (QWidget* widget : page->findChildren<QWidget*>(QString::fromLatin1(key))) {
      if (widget->isVisibleTo(page)) return widget;
    }
    return nullptr;
  };
  const auto tapInstall = [&](const char* key) {
    QTest::mouseClick(card(key)->findChild<QWidget*>(QStringLiteral("skill_install_button")), Qt::LeftButton);
    advance(50ms);
  };
  const auto polls = [&] { return requests["/api/v1/ai/skills/installed"]; };
  section->resize(600, 600);
  open(page);
  advance(50ms);
  EXPECT_NE(card("skill_card_a"), nullptr);
  EXPECT_EQ(section->stateFor(QStringLiteral("a")), SkillInstallState::notInstalled);
  // Only under Featured, though listed in both.
  int shownA = 0;
  for (QWidget* widget : page->findChildren<QWidget*>(QStringLiteral("skill_card_a"))) shownA += widget->isVisibleTo(page);
  EXPECT_EQ(shownA, 1);

  // Search in lower case finds the capitals of a description.
  find<ui::TextField>("skills_search_field")->setText(QStringLiteral("mail"));
  advance(10ms);
  EXPECT_NE(card("skill_card_a"), nullptr);
  EXPECT_EQ(card("skill_card_b"), nullptr);
  find<ui::TextField>("skills_search_field")->setText(QString());
  advance(10ms);

  // The gateway refuses: the card fails at once, nothing is followed.
  tapInstall("skill_card_b");
  EXPECT_EQ(section->stateFor(QStringLiteral("b")), SkillInstallState::error);
  EXPECT_NE(card("skill_card_b")->findChild<QWidget*>(QStringLiteral("skill_error_text")), nullptr);
  EXPECT_TRUE(section->pending().empty());
  EXPECT_FALSE(section->isPolling());

  // Taken: followed every 5 s, installing even before the backend lists it.
  gatewayAnswer = 200;
  tapInstall("skill_card_b");
  EXPECT_EQ(installsSent, (QStringList{QStringLiteral("b"), QStringLiteral("b")}));
  ASSERT_TRUE(section->isPolling());
  const int before = polls();
  advance(5s);
  EXPECT_EQ(polls(), before + 1);
  EXPECT_EQ(section->stateFor(QStringLiteral("b")), SkillInstallState::installing);
  always("/api/v1/ai/skills/installed", 200, R"({"skills":[{"skill_id":"b","status":"pending"}]})");
  advance(5s);
  EXPECT_EQ(section->stateFor(QStringLiteral("b")), SkillInstallState::installing);
  always("/api/v1/ai/skills/installed", 200, R"({"skills":[{"skill_id":"b","status":"installed"}]})");
  advance(5s);
  EXPECT_EQ(section->stateFor(QStringLiteral("b")), SkillInstallState::installed);
  EXPECT_NE(card("skill_card_b")->findChild<QWidget*>(QStringLiteral("skill_installed_badge")), nullptr);
  EXPECT_FALSE(section->isPolling()) << "nothing left pending";
  const int settled = polls();
  advance(30s);
  EXPECT_EQ(polls(), settled);

  // Reported failed without a reason: Retry, and no error line.
  tapInstall("skill_card_a");
  always("/api/v1/ai/skills/installed", 200,
         R"({"skills":[{"skill_id":"a","status":"error"},{"skill_id":"b","status":"installed"}]})");
  advance(5s);
  EXPECT_EQ(section->stateFor(QStringLiteral("a")), SkillInstallState::error);
  EXPECT_EQ(card("skill_card_a")->findChild<QWidget*>(QStringLiteral("skill_error_text")), nullptr)
      << "no error line without last_error";
  EXPECT_FALSE(section->isPolling());
}

// The section goes while an install waits for the AI server's status: the
// install still reaches the gateway, through a service the section no longer
// owns (the sanitizer pass reports a freed one).
TEST_F(AiScreensTest, AnInstallOutlivesItsSection) {
  always("/api/v1/ai/status", 200,
         R"({"status":"ready","public_ipv4":"127.0.0.1","gateway_admin_token":"gw"})");
  always("/api/v1/ai/skills/catalog", 200, R"({"featured":[],"all":[{"skill_id":"b","name":"Beta"}]})");
  always("/api/v1/ai/skills/installed", 200, R"({"skills":[]})");
  int installs = 0;
  const app::DropletPost gateway = [&installs](QString, QString, QJsonObject) -> QCoro::Task<int> {
    ++installs;
    co_return 200;
  };
  auto* page = new QWidget;
  auto* section =
      new SkillsSection({}, app::SkillsService(app::HTTPClient::shared(), app::AiService(), gateway), page);
  section->resize(600, 600);
  open(page);
  advance(50ms);
  host.hold(app::kVpnChannel, "httpRequest");
  QTest::mouseClick(find("skill_install_button"), Qt::LeftButton);
  advance(10ms);
  delete page;
  host.release(app::kVpnChannel, "httpRequest");
  advance(300ms);
  EXPECT_EQ(installs, 1);
}

TEST_F(AiScreensTest, TheSkillsPromptLeadsToTheAiTab) {
  always("/api/v1/ai/status", 200, R"({"status":"missing"})");
  int opened = 0;
  auto* page = new QWidget;
  auto* section = new SkillsSection([&] { ++opened; }, page);
  section->resize(600, 600);
  open(page);
  advance(50ms);
  ASSERT_NE(find("skills_reserve_prompt"), nullptr);
  QTest::mouseClick(find("skills_reserve_button"), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
}

// ---- Settings ----

TEST_F(AiScreensTest, AFailedModelSaveRevertsTheChoiceButTheRowShowsTheCachedOne) {
  always("/api/v1/ai/model-level", 200, R"({"level":"standard"})");
  auto* page = new QWidget;
  auto* section = new SettingsSection(page);
  section->resize(600, 300);
  open(page);
  advance(50ms);
  EXPECT_EQ(find<ui::Text>("settings_ai_model_value")->text(), u"Standard");
  QTest::mouseClick(find("settings_ai_model_row"), Qt::LeftButton);
  advance(300ms);
  auto* sheet = find<AiModelSheet>("ai_model_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_NEAR(sheet->height(), 0.62 * window->height(), 1) << "opens at 0.62 of the window";
  const int before = requests["/api/v1/ai/model-level"];
  QTest::mouseClick(find("ai_model_option_standard"), Qt::LeftButton);
  EXPECT_EQ(requests["/api/v1/ai/model-level"], before) << "the selected one sends nothing";

  host.hold(app::kVpnChannel, "httpRequest");
  QTest::mouseClick(find("ai_model_option_advanced"), Qt::LeftButton);
  advance(10ms);
  EXPECT_EQ(sheet->level(), app::AiModelLevel::advanced) << "shown at once";
  sheet->select(app::AiModelLevel::lite);
  EXPECT_EQ(sheet->level(), app::AiModelLevel::advanced) << "a second choice waits for the first";
  script("/api/v1/ai/model-level", 403, "{}");
  host.release(app::kVpnChannel, "httpRequest");
  advance(50ms);
  EXPECT_EQ(sheet->level(), app::AiModelLevel::standard) << "put back";
  EXPECT_EQ(snackBars->currentText(), u"Could not update the AI model. Try again.");
  // Dragged down to 0.42 it stays open (the row reloads only once it closed);
  // let go below 0.4, it closes.
  sheet->dragBy(0.20 * window->height());
  sheet->settle();
  advance(300ms);
  EXPECT_EQ(find<ui::Text>("settings_ai_model_value")->text(), u"Standard") << "still open";
  sheet->dragBy(0.03 * window->height());
  sheet->settle();
  advance(300ms);
  EXPECT_EQ(find<ui::Text>("settings_ai_model_value")->text(), u"Advanced") << "the cache holds the failed choice";
}

// The section and its sheet go while a save is held: the save still ends as
// it would (its live apply asks for the AI server's status) on a service
// nothing of the sheet owns any more (the sanitizer pass reports a freed one).
TEST_F(AiScreensTest, ASaveOutlivesItsSheetAndSection) {
  always("/api/v1/ai/model-level", 200, R"({"level":"standard"})");
  always("/api/v1/ai/status", 200, R"({"status":"provisioning"})");
  auto* page = new QWidget;
  auto* section = new SettingsSection(page);
  section->resize(600, 300);
  open(page);
  advance(50ms);
  QTest::mouseClick(find("settings_ai_model_row"), Qt::LeftButton);
  advance(300ms);
  host.hold(app::kVpnChannel, "httpRequest");
  QTest::mouseClick(find("ai_model_option_advanced"), Qt::LeftButton);
  advance(10ms);
  delete find<AiModelSheet>("ai_model_sheet");
  delete page;
  advance(10ms);
  host.release(app::kVpnChannel, "httpRequest");
  advance(300ms);
  EXPECT_EQ(requests["/api/v1/ai/status"], 1) << "the live apply ran";
  EXPECT_EQ(preferences->getString(QStringLiteral("ai_model_level:u-1")), u"advanced");
}

}  // namespace
}  // namespace quenvex::screens::test

#include "ai_screens_test.moc"
