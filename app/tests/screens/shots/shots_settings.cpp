// The settings sheets and the help page in each of their states, brought
// about through their controls and the fake host's answers.
#include <chrono>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>

#include "lock_test_support.h"
#include "screens/account/about_sheet.h"
#include "screens/account/devices_sheet.h"
#include "screens/account/help_support_page.h"
#include "screens/account/language_sheet.h"
#include "screens/account/multiline_field.h"
#include "screens/account/notification_settings_sheet.h"
#include "services/app_state.h"
#include "services/device_service.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/detach.h"
#include "ui/overlays.h"
#include "ui/text_field.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;

// Fixed secret: devicesAnswer takes its hash as this device's id, and the notification shot sets
// it as the app's device secret.
const QString kShotSecret = QStringLiteral("device.secret");

// Writes a session token straight into AppState, with an expiry of 4102444800 seconds since the
// epoch and the given email.
void signIn(const QString& email = QStringLiteral("anna@example.com")) {
  app::AppState::instance().authToken = test::sessionToken(4102444800, email);
}

// A plain page under the sheet, as the home screen would be.
void openSheet(ShotContext& context, QWidget* sheet) {
  // A bare widget with a flat background, opened as the page the sheet is shown over.
  auto* page = new QWidget;
  page->setStyleSheet(QStringLiteral("background: #E8E4F4;"));
  context.harness.open(page);
  // The sheet's task is detached rather than awaited, so the shot goes on while the sheet is open;
  // the 400 ms advance lets it come in.
  ui::detach(ui::showSheet(page, sheet));
  context.harness.advance(400ms);
}

// ---- HelpSupportPage ----

void openHelp(ShotContext& context, const QString& email = QStringLiteral("anna@example.com")) {
  // Signs in first, so the page opens with the given email in the session token.
  signIn(email);
  context.harness.open(new HelpSupportPage);
  context.harness.advance(100ms);
}

void fillHelp(ShotContext& context, const QString& description, const QString& email) {
  // Each field is filled only if it is shown: the description by key clicks into its focused inner
  // input, the email through typeInto; the pump then processes the typed events.
  if (auto* field = shown<MultilineField>(context, QStringLiteral("help_support_description"))) {
    field->input()->setFocus();
    QTest::keyClicks(field->input(), description);
  }
  if (auto* field = shown<ui::TextField>(context, QStringLiteral("help_support_email"))) typeInto(field->input(), email);
  test::ScreenHarness::pump();
}

// ---- DevicesSheet ----

QString devicesAnswer(int used, bool includeThis) {
  // This device's id is the lower-case hex SHA-256 of kShotSecret's UTF-8 bytes.
  const QString thisId = QString::fromLatin1(
      QCryptographicHash::hash(kShotSecret.toUtf8(), QCryptographicHash::Sha256).toHex());
  QJsonArray devices;
  if (includeThis) {
    devices.append(QJsonObject{{"device_id", thisId},
                               {"linked_at", 1765620000},
                               {"user_agent", "Quenvex/1.0 (Linux/12.0; Lenovo/ThinkPad X1 Carbon)"}});
  }
  // The other device is always listed, so the list holds two entries with includeThis and one
  // without; max_devices is 2.
  devices.append(QJsonObject{{"device_id", "other"},
                             {"linked_at", 1709800000},
                             {"user_agent", "Quenvex/1.0 (macOS/14.5; Apple/MacBookPro18,3)"}});
  // count follows the list's size; used fills unlinks_used_this_month against an unlink_limit of
  // 3, so devicesAnswer(3, true) puts the used count at the limit while 1 leaves two.
  return QString::fromUtf8(QJsonDocument(QJsonObject{{"devices", devices},
                                                     {"count", devices.size()},
                                                     {"max_devices", 2},
                                                     {"unlink_limit", 3},
                                                     {"unlinks_used_this_month", used}})
                               .toJson(QJsonDocument::Compact));
}

const Register kShots({
    {"help_support_page", "empty", [](ShotContext& context) { openHelp(context); }},
    {"help_support_page", "long-address",
     [](ShotContext& context) {
       // A 400×720 window, so the long address must fit a narrow width.
       context.window()->resize(400, 720);
       openHelp(context, QStringLiteral("anna.maria.konstantinopoulou.vandenberghe.the.second.of.her.name@example-mail.co.uk"));
     }},
    {"help_support_page", "invalid",
     [](ShotContext& context) {
       openHelp(context);
       // A description of three spaces and an email with no "@", sent without any scripted API.
       fillHelp(context, QStringLiteral("   "), QStringLiteral("anna at example.com"));
       clickKey(context, QStringLiteral("help_support_send"));
     }},
    {"help_support_page", "sent",
     [](ShotContext& context) {
       // The scripted API lives until the lambda returns, which covers the shot.
       ScriptedApi api(context);
       openHelp(context);
       fillHelp(context, QStringLiteral("The tunnel drops every few minutes."), QStringLiteral("anna@example.org"));
       clickKey(context, QStringLiteral("help_support_send"));
     }},
    {"help_support_page", "sending",
     [](ShotContext& context) {
       ScriptedApi api(context);
       // The API is held before the page opens, so the shot is taken while the send has no answer.
       holdApi(context);
       openHelp(context);
       fillHelp(context, QStringLiteral("The tunnel drops every few minutes."), QStringLiteral("anna@example.org"));
       clickKey(context, QStringLiteral("help_support_send"));
     }},
    {"help_support_page", "refused",
     [](ShotContext& context) {
       ScriptedApi api(context);
       // A 400 with an error code, paired with an address that has no dot after the "@".
       api.script("/api/v1/support", 400, R"({"error":"invalid_alternative_email"})");
       openHelp(context);
       fillHelp(context, QStringLiteral("The tunnel drops every few minutes."), QStringLiteral("anna@example"));
       clickKey(context, QStringLiteral("help_support_send"));
     }},
    {"language_sheet", "automatic", [](ShotContext& context) { openSheet(context, new LanguageSheet); }},
    {"about_sheet", "shown", [](ShotContext& context) { openSheet(context, new AboutSheet); }},
    {"about_sheet", "no-mail-app",
     [](ShotContext& context) {
       openSheet(context, new AboutSheet);
       clickKey(context, QStringLiteral("about_customer_service"));
     }},
    {"notification_settings_sheet", "unsupported",
     [](ShotContext& context) { openSheet(context, new NotificationSettingsSheet); }},
    {"notification_settings_sheet", "not-available",
     [](ShotContext& context) {
       // Unlike the unsupported shot, a device secret is set before the sheet opens.
       app::AppState::instance().deviceSecret = kShotSecret;
       openSheet(context, new NotificationSettingsSheet);
       if (auto* sheet = shown<NotificationSettingsSheet>(context, QStringLiteral("notification_settings_sheet"))) {
         // The sheet's own setEnabled(true) returns a task, which is detached; the 100 ms advance
         // lets it run.
         ui::detach(sheet->setEnabled(true));
       }
       context.harness.advance(100ms);
     }},
    {"devices_sheet", "loading",
     [](ShotContext& context) {
       signIn();
       // The API is held and nothing is scripted, so the list request stays unanswered.
       holdApi(context);
       openSheet(context, new DevicesSheet);
     }},
    {"devices_sheet", "list",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       api.script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
       openSheet(context, new DevicesSheet);
     }},
    {"devices_sheet", "limit-reached",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       api.script("/api/v1/devices", 200, devicesAnswer(3, true).toStdString());
       openSheet(context, new DevicesSheet);
     }},
    {"devices_sheet", "confirm",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       api.script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
       openSheet(context, new DevicesSheet);
       // The unlink button is pressed, and 300 ms pass before the shot.
       clickKey(context, QStringLiteral("devices_unlink_button"));
       context.harness.advance(300ms);
     }},
    {"devices_sheet", "unlinked",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       // includeThis is false: only the other device is listed.
       api.script("/api/v1/devices", 200, devicesAnswer(1, false).toStdString());
       openSheet(context, new DevicesSheet);
     }},
    {"devices_sheet", "unlink-refused",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       api.script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
       // The unlink request is answered with 429, and unlink() is called directly on the shown
       // sheet.
       api.script("/api/v1/devices/unlink", 429, R"({"error":"limit","limit":3})");
       openSheet(context, new DevicesSheet);
       if (auto* sheet = shown<DevicesSheet>(context, QStringLiteral("devices_sheet"))) ui::detach(sheet->unlink());
       context.harness.advance(100ms);
     }},
    {"devices_sheet", "empty",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       // A body with only an empty device list: no count or limits.
       api.script("/api/v1/devices", 200, R"({"devices":[]})");
       openSheet(context, new DevicesSheet);
     }},
    {"devices_sheet", "load-failed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       // A 500 whose error field carries a readable message.
       api.script("/api/v1/devices", 500, R"({"error":"Something broke on our side."})");
       openSheet(context, new DevicesSheet);
     }},
});

}  // namespace
}  // namespace quenvex::screens::shots
