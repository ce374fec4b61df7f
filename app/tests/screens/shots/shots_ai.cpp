// The AI assistant's screens in their states: the chat (empty, a long
// conversation with every Markdown element, waiting), the tips, the AI card,
// the skills and the settings with the model sheet.
#include <chrono>
#include <map>

#include "engine/method_codec.h"
#include "prefs/preferences.h"
#include "screens/ai/ai_card.h"
#include "screens/ai/chat_input_bar.h"
#include "screens/ai/chat_page.h"
#include "screens/ai/settings_section.h"
#include "screens/ai/skills_section.h"
#include "screens/ai/smart_tips_page.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "shot.h"
#include "shot_helpers.h"
#include "testing/read_only_folder.h"
#include "ui/detach.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/style.h"
#include "ui/text_field.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;

// Answers by path (the query left out); anything else is a 404.
void aiApi(ShotContext& context, std::map<std::string, std::pair<int, std::string>> answers) {
  const QByteArray payload = QByteArray(R"({"sub":"anna@example.com","uuid":"u-1"})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  app::AppState::instance().authToken = QStringLiteral("h.%1.s").arg(QString::fromLatin1(payload));
  prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  context.host.answerWith(app::kVpnChannel, "httpRequest", [answers](const engine::EncodableValue& arguments) {
    const auto& map = std::get<engine::EncodableMap>(arguments);
    std::string path = std::get<std::string>(map.at(engine::EncodableValue("path")));
    path = path.substr(0, path.find('?'));
    const auto found = answers.find(path);
    const auto answer = found == answers.end() ? std::pair{404, std::string("{}")} : found->second;
    return engine::MethodResponse{engine::MethodSuccess{app::test::envelope(answer.first, answer.second)}};
  });
}

class ShotChatLink final : public ChatLink {
 public:
  QCoro::Task<void> connect() override { co_return; }
  QCoro::Task<void> sendMessage(QString) override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

ShotChatLink* currentShotLink = nullptr;

QString chatStoreDir() {
  static QTemporaryDir store;
  return store.path();
}

// `blocked`: the store's folder cannot be made (a file stands in its way).
// `fresh`: it starts empty.
void chatDependencies(bool blocked = false, bool fresh = true) {
  const QDir store(chatStoreDir());
  if (fresh) {
    QDir(store.path()).removeRecursively();
    QDir().mkpath(store.path());
  }
  QString dir = store.path();
  if (blocked) {
    QFile file(store.filePath(QStringLiteral("blocker")));
    file.open(QIODevice::WriteOnly);
    dir = file.fileName() + QStringLiteral("/quenvex");
  }
  ChatPage::setDependencies({[](app::IrcConfig) -> QCoro::Task<std::unique_ptr<ChatLink>> {
                               auto link = std::make_unique<ShotChatLink>();
                               currentShotLink = link.get();
                               co_return link;
                             },
                             dir});
}

const char* const kReady = R"({"status":"ready","irc":{"host":"127.0.0.1","port":6697,"channel":"#openclaw","nickname":"anna"}})";

ChatPage* openChat(ShotContext& context, QString prompt = {}, bool storeBlocked = false, bool freshStore = true) {
  aiApi(context, {{"/api/v1/ai/status", {200, kReady}}});
  chatDependencies(storeBlocked, freshStore);
  auto* page = new ChatPage(std::move(prompt));
  context.harness.open(page);
  context.harness.advance(100ms);
  return page;
}

app::ChatMessage shotMessage(ShotContext& context, const QString& text, bool mine, int minutesAgo) {
  const QDateTime at = context.clock.now().addSecs(-60 * minutesAgo);
  return {QStringLiteral("%1_%2").arg(at.toMSecsSinceEpoch()).arg(mine ? QStringLiteral("me") : QStringLiteral("bot")),
          QStringLiteral("#openclaw"), mine ? QStringLiteral("anna") : QStringLiteral("bot"), text, at.toLocalTime(), mine};
}

const char* const kLongAnswer =
    "# Your week\n## Returns\n### Open items\nHere is **what changed**, *what is new* and ~~what is gone~~.\n"
    "A second line right under the first.\n\n"
    "- The blender refund arrived\n- The jacket return closes on **Friday**\n  1. print the label\n  2. drop it off\n\n"
    "> Refunds usually take 3–5 days.\n\n"
    "Run `status --all` or:\n\n```\nreturns list --open\nreturns label 42\n```\n\n"
    "| Item | Refund | Due |\n|---|---|---|\n| Blender | 49.00 | done |\n| Jacket | 89.00 | Fri |\n\n"
    "See [the returns centre](https://example.com/returns) for details.";

// Sizes, a code line longer than the bubble, a table right under the code,
// and images (Markdown, with and without alternative text, and a tag) that
// show as text, never as a picture.
const char* const kMarkdownAnswer =
    "# Setting up\n## The installer\n### One command\n"
    "Run this in a terminal, then check `quenvex --version`:\n\n"
    "```\ncurl -fsSL https://example.com/install.sh | sh -s -- "
    "--channel stable --prefix /opt/assistant --with-returns\n```\n\n"
    "| Step | Time |\n|---|---|\n| Download | 1 min |\n| Install | 2 min |\n\n"
    "![the installer window](/usr/share/pixmaps/installer.png) <img src=\"/dev/zero\">\n\n"
    "![](https://example.com/diagram.png)";

QWidget* sheetPage(ShotContext& context) {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  page->setPalette(QPalette(QColor(0xEC, 0xEA, 0xF8)));
  context.harness.open(page);
  return page;
}

template <typename Body>
Body* placeBody(ShotContext& context, Body* body, int top = 16) {
  QWidget* page = sheetPage(context);
  body->setParent(page);
  body->setGeometry(0, top, context.window()->width(), context.window()->height() - top);
  body->show();
  context.harness.advance(100ms);
  return body;
}

const std::pair<int, std::string> kCatalog{
    200,
    R"({"featured":[{"skill_id":"mail","name":"Inbox digest","description":"Summarises new mail from the sources you connect."},{"skill_id":"price","name":"Price watch","description":"Checks product pages once a day and reports changes."}],"all":[{"skill_id":"mail","name":"Inbox digest"},{"skill_id":"cal","name":"Calendar helper","description":"Reads your calendar and reminds you of conflicts."},{"skill_id":"news","name":"News brief","description":"A short morning brief on the topics you follow."}]})"};

const Register kAiShots{{
    {"chat_page", "empty",
     [](ShotContext& context) { openChat(context); }},
    {"chat_page", "prompt-from-tip",
     [](ShotContext& context) { openChat(context, QString::fromUtf8(smartTips()[3].prompt)); }},
    {"chat_page", "persian-prompt",
     [](ShotContext& context) { openChat(context, QStringLiteral("سلام، لطفاً خلاصه‌ای از ایمیل‌های امروز من بنویس و موارد مهم را مشخص کن.\nخط دوم\nخط سوم")); }},
    {"chat_page", "conversation",
     [](ShotContext& context) {
       auto* page = openChat(context);
       (void)page;
       emit currentShotLink->messages(shotMessage(context, QStringLiteral("What changed with my returns? Use **bold** if you like."), true, 5));
       emit currentShotLink->messages(shotMessage(context, QString::fromUtf8(kLongAnswer), false, 4));
       context.harness.advance(400ms);
     }},
    {"chat_page", "markdown",
     [](ShotContext& context) {
       openChat(context);
       emit currentShotLink->messages(shotMessage(context, QString::fromUtf8(kMarkdownAnswer), false, 2));
       context.harness.advance(400ms);
     }},
    {"chat_page", "waiting",
     [](ShotContext& context) {
       auto* page = openChat(context);
       emit currentShotLink->messages(shotMessage(context, QStringLiteral("Hello! How can I help today?"), false, 3));
       context.harness.advance(50ms);
       page->inputBar()->setText(QStringLiteral("Summarise my inbox"));
       page->send();
       context.harness.advance(450ms);
     }},
    {"chat_page", "config-failed",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"provisioning"})"}}});
       chatDependencies();
       context.harness.open(new ChatPage);
       context.harness.advance(100ms);
     }},
    {"chat_page", "store-unavailable",
     [](ShotContext& context) {
       openChat(context, {}, true);
       emit currentShotLink->messages(shotMessage(context, QStringLiteral("Hello! How can I help today?"), false, 1));
       context.harness.advance(400ms);
     }},
    {"chat_page", "store-read-only",
     [](ShotContext& context) {
       ChatPage* first = openChat(context);
       first->inputBar()->setText(QStringLiteral("What changed with my returns?"));
       first->send();
       context.harness.advance(100ms);
       context.harness.navigator()->pop();
       context.harness.advance(100ms);
       const quenvex::test::ReadOnlyFolder readOnly(chatStoreDir());
       ChatPage* page = openChat(context, {}, false, false);
       // The history is read through a copy made off the interface thread.
       QTest::qWaitFor([&] { return page->isConnected(); }, 10000);
       emit currentShotLink->messages(shotMessage(context, QStringLiteral("Hello! How can I help today?"), false, 1));
       context.harness.advance(100ms);
       page->clearChatRecord();
       context.harness.advance(400ms);
     }},
    {"chat_page", "clear-failed",
     [](ShotContext& context) {
       auto* page = openChat(context, {}, true);
       emit currentShotLink->messages(shotMessage(context, QStringLiteral("Hello! How can I help today?"), false, 1));
       context.harness.advance(100ms);
       page->clearChatRecord();
       context.harness.advance(400ms);
     }},
    {"chat_page", "narrow-clear-failed",
     [](ShotContext& context) {
       context.window()->resize(400, 720);
       auto* page = openChat(context, {}, true);
       page->clearChatRecord();
       context.harness.advance(400ms);
     }},
    {"chat_page", "narrow-prompt-from-tip",
     [](ShotContext& context) {
       context.window()->resize(400, 720);
       openChat(context, QString::fromUtf8(smartTips()[3].prompt));
     }},
    {"smart_tips_page", "default",
     [](ShotContext& context) {
       context.harness.open(new SmartTipsPage);
       context.harness.advance(100ms);
     }},
    {"smart_tips_page", "narrow",
     [](ShotContext& context) {
       context.window()->resize(400, 720);
       context.harness.open(new SmartTipsPage);
       context.harness.advance(100ms);
     }},
    {"smart_tips_page", "narrow-scrolled",
     [](ShotContext& context) {
       context.window()->resize(400, 720);
       context.harness.open(new SmartTipsPage);
       context.harness.advance(100ms);
       auto* scroll = context.find<QScrollArea>(QStringLiteral("smart_tips_scroll"));
       scroll->verticalScrollBar()->setValue(700);
       context.harness.advance(100ms);
     }},
    {"smart_tips_page", "half-collapsed",
     [](ShotContext& context) {
       context.harness.open(new SmartTipsPage);
       context.harness.advance(100ms);
       context.find<QScrollArea>(QStringLiteral("smart_tips_scroll"))->verticalScrollBar()->setValue(80);
       context.harness.advance(100ms);
     }},

    {"ai_card", "loading",
     [](ShotContext& context) {
       aiApi(context, {});
       holdApi(context);
       placeBody(context, new AiCard);
     }},
    {"ai_card", "missing",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"missing"})"}}});
       placeBody(context, new AiCard);
     }},
    {"ai_card", "provisioning",
     [](ShotContext& context) {
       const qint64 created = context.clock.now().toSecsSinceEpoch() - 81;
       aiApi(context, {{"/api/v1/ai/status", {200, QStringLiteral(R"({"status":"provisioning","created_at":%1})").arg(created).toStdString()}}});
       placeBody(context, new AiCard);
     }},
    {"ai_card", "unavailable",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {500, R"({"error":"boom"})"}}});
       placeBody(context, new AiCard);
     }},
    {"ai_card", "ready",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, kReady}},
                       {"/api/v1/ai/usage/weekly", {200, R"({"buckets":[{"cost":3,"request_count":42}],"weekly_limit":5})"}}});
       placeBody(context, new AiCard);
     }},
    {"ai_card", "delete-dialog",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, kReady}}});
       placeBody(context, new AiCard);
       clickKey(context, QStringLiteral("ai_delete_tile"));
       context.harness.advance(300ms);
     }},

    {"skills_section", "list",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"ready"})"}},
                       {"/api/v1/ai/skills/catalog", kCatalog},
                       {"/api/v1/ai/skills/installed",
                        {200, R"({"skills":[{"skill_id":"cal","status":"installed"},{"skill_id":"price","status":"installing"},{"skill_id":"news","status":"error","last_error":"Not enough disk space"}]})"}}});
       placeBody(context, new SkillsSection({}));
     }},
    {"skills_section", "search",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"ready"})"}}, {"/api/v1/ai/skills/catalog", kCatalog}});
       auto* section = placeBody(context, new SkillsSection({}));
       section->findChild<ui::TextField*>(QStringLiteral("skills_search_field"))->setText(QStringLiteral("daily"));
       context.harness.advance(100ms);
     }},
    {"skills_section", "not-ready",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"missing"})"}}});
       placeBody(context, new SkillsSection({}));
     }},
    {"skills_section", "provisioning",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/status", {200, R"({"status":"provisioning"})"}}});
       placeBody(context, new SkillsSection({}));
     }},
    {"settings_section", "default",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/model-level", {200, R"({"level":"standard"})"}}});
       placeBody(context, new SettingsSection);
     }},
    {"ai_model_sheet", "default",
     [](ShotContext& context) {
       aiApi(context, {{"/api/v1/ai/model-level", {200, R"({"level":"standard"})"}}});
       placeBody(context, new SettingsSection);
       clickKey(context, QStringLiteral("settings_ai_model_row"));
       context.harness.advance(400ms);
     }},
}};

}  // namespace
}  // namespace quenvex::screens::shots
