// The account sheets in each of their states: opened over a page the way
// the profile sheet opens them, on a scripted API and a signed-in token.
#include <chrono>

#include "screens/account/change_password_sheet.h"
#include "screens/account/delete_account_sheet.h"
#include "screens/account/profile_sheet.h"
#include "screens/account/security_sheet.h"
#include "screens/account/two_factor_sheet.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/overlays.h"
#include "ui/detach.h"
#include "ui/text_field.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;

const char* const kEnrolment =
    R"({"secret":"JBSWY3DPEHPK3PXP","otpauth_uri":"otpauth://totp/Quenvex:anna%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Quenvex"})";

// A token whose claims name anna@example.com (its signature is never read).
void signIn(const QByteArray& email = "anna@example.com") {
  const QByteArray payload = (R"({"sub":")" + email + R"(","email":")" + email + R"(","uuid":"u-1","exp":4102444800})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  app::AppState::instance().authToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.sig").arg(QString::fromLatin1(payload));
}

QWidget* base(ShotContext& context) {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  page->setPalette(QPalette(QColor(0xF2, 0xF1, 0xFA)));
  context.harness.open(page);
  return page;
}

void openSheet(ShotContext& context, QWidget* sheet) {
  ui::detach(ui::showSheet(context.harness.navigator()->top(), sheet));
  context.harness.advance(300ms);
}

void type(ShotContext& context, const char* key, const QString& text) {
  auto* field = shown<ui::TextField>(context, QString::fromLatin1(key));
  if (field) typeInto(field->input(), text);
}

void openTwoFactor(ShotContext& context, bool enabled) {
  signIn();
  base(context);
  openSheet(context, new TwoFactorSheet(enabled, std::make_shared<app::SecurityService>()));
}

void toEnrolment(ShotContext& context, ScriptedApi& api) {
  api.script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  clickKey(context, QStringLiteral("two_factor_idle_button"));
  context.harness.advance(100ms);
}

const Register kAccountShots{{
    {"profile_sheet", "signed-in",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new ProfileSheet);
     }},
    {"profile_sheet", "test-account",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/me", 200, R"({"email":"anna@example.com","is_test_user":true})");
       signIn();
       base(context);
       openSheet(context, new ProfileSheet);
     }},
    {"profile_sheet", "long-address",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn("anna.maria.konstantinopoulou.vandenberghe@example-mail.co.uk");
       context.window()->resize(400, 720);
       base(context);
       openSheet(context, new ProfileSheet);
     }},
    {"profile_sheet", "no-session",
     [](ShotContext& context) {
       ScriptedApi api(context);
       base(context);
       openSheet(context, new ProfileSheet);
     }},

    {"security_sheet", "loading",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       holdApi(context);
       base(context);
       openSheet(context, new SecuritySheet);
     }},
    {"security_sheet", "off",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/2fa/status", 200, R"({"enabled":false})");
       signIn();
       base(context);
       openSheet(context, new SecuritySheet);
     }},
    {"security_sheet", "off-narrow",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/2fa/status", 200, R"({"enabled":false})");
       signIn();
       context.window()->resize(400, 720);
       base(context);
       openSheet(context, new SecuritySheet);
     }},
    {"security_sheet", "on",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/2fa/status", 200, R"({"enabled":true})");
       signIn();
       base(context);
       openSheet(context, new SecuritySheet);
     }},
    {"security_sheet", "status-failed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       for (int i = 0; i < 4; ++i) api.failTransport("/api/v1/auth/2fa/status");
       signIn();
       base(context);
       openSheet(context, new SecuritySheet);
       context.harness.advance(10s);  // past the client's retries
     }},

    {"two_factor_sheet", "off",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
     }},
    {"two_factor_sheet", "start-failed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
       for (int i = 0; i < 4; ++i) api.failTransport("/api/v1/auth/2fa/enroll-start");
       clickKey(context, QStringLiteral("two_factor_idle_button"));
       context.harness.advance(10s);
     }},
    {"two_factor_sheet", "enrolling",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
       toEnrolment(context, api);
     }},
    {"two_factor_sheet", "enrolling-short-code",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
       toEnrolment(context, api);
       type(context, "two_factor_code", QStringLiteral("12345"));
       clickKey(context, QStringLiteral("two_factor_verify_button"));
     }},
    {"two_factor_sheet", "enabled",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
       toEnrolment(context, api);
       type(context, "two_factor_code", QStringLiteral("123456"));
       clickKey(context, QStringLiteral("two_factor_verify_button"));
       context.harness.advance(100ms);
     }},
    {"two_factor_sheet", "copied-keyboard",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, false);
       toEnrolment(context, api);
       focusStop(context, "two_factor_secret_chip");
       QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // copies the key
       pressTab(context, 2);  // the ring moves on under the snack bar
     }},
    {"two_factor_sheet", "on",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, true);
     }},
    {"two_factor_sheet", "confirm-off",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, true);
       clickKey(context, QStringLiteral("two_factor_idle_button"));
     }},
    {"two_factor_sheet", "confirm-off-rejected",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context, true);
       clickKey(context, QStringLiteral("two_factor_idle_button"));
       api.script("/api/v1/auth/2fa/disable", 400, R"({"error":"totp_invalid"})");
       type(context, "two_factor_code", QStringLiteral("000000"));
       clickKey(context, QStringLiteral("two_factor_disable_button"));
     }},

    {"change_password_sheet", "empty",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
     }},
    {"change_password_sheet", "invalid",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
       type(context, "change_password_new", QStringLiteral("short"));
       type(context, "change_password_confirm", QStringLiteral("shorter"));
       clickKey(context, QStringLiteral("change_password_submit"));
     }},
    {"change_password_sheet", "rejected",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/change-password", 401, R"({"error":"invalid_credentials"})");
       signIn();
       base(context);
       openSheet(context, new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
       type(context, "change_password_current", QStringLiteral("old password"));
       type(context, "change_password_new", QStringLiteral("new password 1"));
       type(context, "change_password_confirm", QStringLiteral("new password 1"));
       clickKey(context, QStringLiteral("change_password_submit"));
     }},
    {"change_password_sheet", "busy",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
       type(context, "change_password_current", QStringLiteral("old password"));
       type(context, "change_password_new", QStringLiteral("new password 1"));
       type(context, "change_password_confirm", QStringLiteral("new password 1"));
       holdApi(context);
       clickKey(context, QStringLiteral("change_password_submit"));
     }},

    {"delete_account_sheet", "empty",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new DeleteAccountSheet);
     }},
    {"delete_account_sheet", "no-password",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new DeleteAccountSheet);
       clickKey(context, QStringLiteral("delete_submit"));
     }},
    {"delete_account_sheet", "confirm",
     [](ShotContext& context) {
       ScriptedApi api(context);
       signIn();
       base(context);
       openSheet(context, new DeleteAccountSheet);
       type(context, "delete_password_field", QStringLiteral("secret"));
       clickKey(context, QStringLiteral("delete_submit"));
       context.harness.advance(200ms);
     }},
    {"delete_account_sheet", "wrong-password",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/delete-account", 401, R"({"error":"invalid_credentials"})");
       signIn();
       base(context);
       openSheet(context, new DeleteAccountSheet);
       type(context, "delete_password_field", QStringLiteral("secret"));
       clickKey(context, QStringLiteral("delete_submit"));
       context.harness.advance(200ms);
       clickKey(context, QStringLiteral("delete_confirm_action"));
       context.harness.advance(200ms);
     }},
}};

}  // namespace
}  // namespace quenvex::screens::shots
