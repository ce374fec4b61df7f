// The AI assistant end to end, in one process: the host's window and loader
// with the real libApp.so, the core, the test node, nginx, the fake REST API
// with the AI server's gateway inside it, ngircd behind its TLS front with the
// testbed's assistant, and the scripted tunnel provider in its demo mode. A
// user signs in, connects, reserves an AI server, chats (an answer in
// Markdown), leaves and reopens the chat, installs a skill and picks the model
// level. Each case is a ctest entry of its own, run under a throwaway keyring
// session and temporary XDG folders.
//
// The screens live in the loaded library; this program links the same
// sources only to read a found widget's state (its class is checked by name
// first: the library's meta-objects are its own copies).
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "screens/ai/chat_bubbles.h"
#include "screens/ai/chat_page.h"
#include "screens/ai/chat_text_view.h"
#include "start_end_to_end_fixture.h"
#include "ui/text.h"

namespace quenvex::app::test {
namespace {

// A channel of its own on the shared ngircd: tests run side by side.
const QString kChannel = QStringLiteral("#e2e8");
// The testbed assistant answers "!answer N" with N bytes of its Markdown
// sample; 625 is the sample once, whole: headings, bold, a link, inline code,
// a fenced code block and a quote.
const QString kPrompt = QStringLiteral("!answer 625");
// Waits end when what they wait for happens; this only ends a hang, and is
// long enough for a loaded machine under a sanitizer.
constexpr std::chrono::seconds kPatience{90};

template <typename T>
T* as(QObject* object) {
  return object && qstrcmp(object->metaObject()->className(), T::staticMetaObject.className()) == 0 ? static_cast<T*>(object)
                                                                                                    : nullptr;
}

QString pkiFile(const char* name) { return qEnvironmentVariable("QUENVEX_TEST_PKI_DIR") + u'/' + QLatin1String(name); }

// What the document made of the Markdown: a level-1 heading "Answer", bold
// "First", a link, and the fenced code's line.
struct MarkdownSeen {
  bool heading = false;
  bool bold = false;
  bool link = false;
  bool codeBlock = false;
};
MarkdownSeen markdownIn(const QTextDocument& document) {
  MarkdownSeen seen;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() == 1 && block.text() == u"Answer") seen.heading = true;
    if (block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) && block.text().contains(u"def greet(name):")) {
      seen.codeBlock = true;
    }
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat format = fragment.fragment().charFormat();
      if (fragment.fragment().text() == u"First" && format.fontWeight() >= QFont::Bold) seen.bold = true;
      if (format.isAnchor() && format.anchorHref() == u"https://example.test/guide") seen.link = true;
    }
  }
  return seen;
}

class AiEndToEnd : public StartEndToEnd {
 protected:
  void SetUp() override {
    StartEndToEnd::SetUp();
    // The AI server's CA among the assets; its gateway inside the fake; the
    // IRC front as its chat; ready as soon as it is reserved.
    ASSERT_TRUE(QFile::copy(pkiFile("ai-assets/quenvex-ai-ca.crt"), assets_.filePath(QStringLiteral("quenvex-ai-ca.crt"))));
    // The gateway's port is fixed: the fake draws an address another test run does not hold.
    const QString gateway = fake_.post(QStringLiteral("/ai/gateway"),
                                       {{"address", "auto"}, {"cert", pkiFile("ai-gateway.pem")}, {"key", pkiFile("ai-gateway.key")}})
                                .value("address")
                                .toString();
    ASSERT_FALSE(gateway.isEmpty());
    const int ircPort = numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_IRC_DIR") + QStringLiteral("/irc_front.port")));
    ASSERT_GT(ircPort, 0);
    fake_.post(QStringLiteral("/ai/settings"), {{"irc", QJsonObject{{"host", "127.0.0.1"}, {"port", ircPort}, {"channel", kChannel}}},
                                                {"provision_s", 0},
                                                {"gateway_address", gateway}});
  }

  static void tap(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // A widget a user could tap: shown, enabled and laid out (a list being
  // rebuilt shows its new rows a moment before it gives them their size).
  static bool tappable(QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() && !widget->rect().isEmpty();
  }
  // Waits until what `find` finds can be tapped, then taps it.
  static void tapWhenReady(const std::function<QWidget*()>& find, const char* what) {
    ASSERT_TRUE(waitFor([&] { return tappable(find()); }, kPatience)) << what << " never showed";
    tap(find());
  }
  void tapWhenShown(QWidget& window, const char* key) const {
    tapWhenReady([&] { return shown(window, key); }, key);
  }
  static void tapIn(QWidget& parent, const char* key) {
    tapWhenReady([&] { return parent.findChild<QWidget*>(QString::fromLatin1(key)); }, key);
  }
  QString textOf(QWidget* widget) const {
    auto* text = as<ui::Text>(widget);
    return text ? text->text() : QString();
  }
  QJsonArray gatewayRequests(const QString& path) const {
    QJsonArray found;
    for (const QJsonValue& entry : fake_.get(QStringLiteral("/ai/gateway-log"))[u"requests"].toArray()) {
      if (entry[u"path"].toString() == path) found.append(entry);
    }
    return found;
  }

  // Signed in through the sign-in page with a new account, on the home page.
  void signIn(QWidget& window) {
    ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "intro_skip"));
    ASSERT_TRUE(waitFor([&] { return shown(window, "auth_page") != nullptr; })) << "no sign-in page";
    auto storage = securestore::SecureStorage::defaultInstance();
    const auto secret = engine::test::runTask(storage->read(QStringLiteral("device_secret_v2")));
    ASSERT_TRUE(secret.has_value());
    // The chat's nickname comes from the address: short and new each run.
    email_ = QStringLiteral("ai%1@example.test").arg(QDateTime::currentMSecsSinceEpoch() % 10'000'000'000);
    postToApi(QStringLiteral("/api/v1/auth/register"), {{"email", email_}, {"password", kPassword}}, *secret);
    postToApi(QStringLiteral("/api/v1/auth/verify-email"), {{"email", email_}, {"code", fake_.lastCode(email_)}}, *secret);
    QTest::keyClicks(shown(window, "auth_email_field_input"), email_);
    QTest::keyClicks(shown(window, "auth_password_field_input"), kPassword);
    ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "auth_submit_button"));
    ASSERT_TRUE(waitFor([&] { return shown(window, "vpn_home_page") != nullptr; }, kPatience));
  }

  // The chat page on top, connected to the assistant.
  screens::ChatPage* openChat(QWidget& window) {
    tapWhenShown(window, "ai_ready_assistant");
    screens::ChatPage* page = nullptr;
    const bool connected = waitFor(
        [&] {
          page = as<screens::ChatPage>(shown(window, "chat_page"));
          return page && textOf(page->findChild<QWidget*>(QStringLiteral("chat_status"))) == u"Connected";
        },
        kPatience);
    EXPECT_TRUE(connected) << "the chat did not connect";
    return connected ? page : nullptr;
  }

  static QList<screens::ChatBubbleRow*> rowsOf(screens::ChatPage& page) {
    QList<screens::ChatBubbleRow*> rows;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
      if (auto* row = as<screens::ChatBubbleRow>(widget)) rows.append(row);
    }
    return rows;
  }

  const QString kPassword = QStringLiteral("correct horse 1");
  QString email_;


  // Signed in and connected, with an AI server reserved and ready on the AI tab.
  void reserveAssistant(QWidget& window) {
    ASSERT_NO_FATAL_FAILURE(signIn(window));
    ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "home_connect_button"));
    ASSERT_TRUE(waitFor(
        [&] {
          QWidget* status = shown(window, "home_status_text");
          return status && status->accessibleName() == u"CONNECTION SECURED";
        },
        kPatience))
        << "not connected";

    // The AI tab: no server yet; reserving one makes it ready at once here.
    ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "home_ai_tab"));
    ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "ai_reserve_button"));
    ASSERT_TRUE(waitFor([&] { return shown(window, "ai_ready_assistant") != nullptr; }, kPatience))
        << "the AI server is not ready";
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/ai/droplets")), 1);
  }
};

TEST_F(AiEndToEnd, ReserveChatInMarkdownAndReopenWithHistory) {
  auto start = startProgram();
  ASSERT_TRUE(start);
  QWidget& window = *start->window;
  ASSERT_NO_FATAL_FAILURE(reserveAssistant(window));

  // The chat: a prompt goes out, the typing indicator waits, the answer is Markdown.
  screens::ChatPage* chat = openChat(window);
  ASSERT_NE(chat, nullptr);
  QPlainTextEdit* field = chat->findChild<QPlainTextEdit*>(QStringLiteral("chat_input_field"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, kPrompt);
  ASSERT_NO_FATAL_FAILURE(tapIn(*chat, "chat_send_button"));
  EXPECT_TRUE(field->toPlainText().isEmpty());
  QWidget* typing = chat->findChild<QWidget*>(QStringLiteral("chat_typing_indicator"));
  ASSERT_NE(typing, nullptr);
  EXPECT_TRUE(typing->isVisible()) << "no typing indicator while the answer is awaited";
  screens::ChatBubbleRow* answer = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        for (screens::ChatBubbleRow* row : rowsOf(*chat)) {
          if (!row->message().isMe) answer = row;
        }
        return answer != nullptr;
      },
      kPatience))
      << "no answer from the assistant";
  EXPECT_FALSE(typing->isVisible()) << "the typing indicator outlived the answer";
  EXPECT_EQ(answer->message().channel, kChannel);
  const MarkdownSeen seen = markdownIn(*answer->textView()->document());
  EXPECT_TRUE(seen.heading) << "no heading";
  EXPECT_TRUE(seen.bold) << "no bold text";
  EXPECT_TRUE(seen.link) << "no link";
  EXPECT_TRUE(seen.codeBlock) << "no code block";
  ASSERT_EQ(rowsOf(*chat).size(), 2) << "the prompt and its answer";

  // Leaving closes the chat; reopening brings the conversation back from the store.
  ASSERT_NO_FATAL_FAILURE(tapIn(*chat, "chat_back_button"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "chat_page") == nullptr; }, kPatience)) << "the chat did not close";
  chat = openChat(window);
  ASSERT_NE(chat, nullptr);
  QStringList history;
  for (screens::ChatBubbleRow* row : rowsOf(*chat)) {
    history.append((row->message().isMe ? QStringLiteral("me: ") : QStringLiteral("assistant: ")) +
                   row->textView()->plainText().section(u'\n', 0, 0));
  }
  EXPECT_EQ(history, QStringList({QStringLiteral("me: ") + kPrompt, QStringLiteral("assistant: Answer")}));
  ASSERT_NO_FATAL_FAILURE(tapIn(*chat, "chat_back_button"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "chat_page") == nullptr; }, kPatience));
}

TEST_F(AiEndToEnd, ReserveThenInstallASkill) {
  auto start = startProgram();
  ASSERT_TRUE(start);
  QWidget& window = *start->window;
  ASSERT_NO_FATAL_FAILURE(reserveAssistant(window));

  // The Skills tab: one tap installs, the card follows it until installed.
  ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "home_skills_tab"));
  const auto skillCard = [&] { return shown(window, "skill_card_web-research"); };
  const auto installButton = [&] {
    QWidget* card = skillCard();
    return card ? card->findChild<QWidget*>(QStringLiteral("skill_install_button")) : nullptr;
  };
  ASSERT_NO_FATAL_FAILURE(tapWhenReady(installButton, "the skill's install button"));
  EXPECT_TRUE(waitFor([&] { return skillCard() && skillCard()->findChild<QWidget*>(QStringLiteral("skill_installing")); }, kPatience))
      << "no installing state";
  ASSERT_TRUE(
      waitFor([&] { return skillCard() && skillCard()->findChild<QWidget*>(QStringLiteral("skill_installed_badge")); }, kPatience))
      << "the skill was never shown installed";
  const QJsonArray installs = gatewayRequests(QStringLiteral("/skills/install"));
  ASSERT_EQ(installs.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(installs[0][u"body"].toString().toUtf8())[u"skill_id"].toString(), u"web-research");
}

TEST_F(AiEndToEnd, ReserveThenSetTheModelLevel) {
  auto start = startProgram();
  ASSERT_TRUE(start);
  QWidget& window = *start->window;
  ASSERT_NO_FATAL_FAILURE(reserveAssistant(window));

  // The Settings tab: the model sheet's choice reaches the AI server's gateway.
  ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "home_settings_tab"));
  const auto modelRow = [&] { return textOf(shown(window, "settings_ai_model_value")); };
  ASSERT_TRUE(waitFor([&] { return modelRow() == u"Lite"; }, kPatience)) << "the row reads " << modelRow().toStdString();
  ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "settings_ai_model_row"));
  ASSERT_NO_FATAL_FAILURE(tapWhenShown(window, "ai_model_option_advanced"));
  ASSERT_TRUE(waitFor([&] { return !gatewayRequests(QStringLiteral("/model-level")).isEmpty(); }, kPatience))
      << "the gateway never received the level";
  const QJsonValue applied = gatewayRequests(QStringLiteral("/model-level")).last();
  EXPECT_EQ(QJsonDocument::fromJson(applied[u"body"].toString().toUtf8())[u"level"].toString(), u"advanced");
  bool bearer = false;
  for (const QJsonValue& header : applied[u"headers"].toArray()) {
    bearer |= header[0].toString().compare(u"authorization", Qt::CaseInsensitive) == 0 &&
              header[1].toString().startsWith(u"Bearer gw-");
  }
  EXPECT_TRUE(bearer) << "the gateway's admin token was not sent";
  ASSERT_NE(shown(window, "ai_model_sheet"), nullptr);
  QTest::keyClick(shown(window, "ai_model_sheet"), Qt::Key_Escape);
  EXPECT_TRUE(waitFor([&] { return shown(window, "ai_model_sheet") == nullptr && modelRow() == u"Advanced"; }, kPatience))
      << "the row reads " << modelRow().toStdString();
}

}  // namespace
}  // namespace quenvex::app::test
