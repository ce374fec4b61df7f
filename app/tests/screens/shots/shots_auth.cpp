// The sign-in screens in each of their states, brought about through their
// fields and buttons and the API answers of the fake host.
#include <chrono>

#include "screens/auth/auth_page.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/reset_password_page.h"
#include "screens/auth/two_factor_login_page.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/snack_bars.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;
using app::VerifyPurpose;

const QString kEmail = QStringLiteral("anna@example.com");
// 60 characters with no break opportunity before the at sign.
const QString kLongEmail = QStringLiteral("anna.maria.konstantinopoulou.vandenberghe@example-mail.co.uk");

QLineEdit* inputOf(ShotContext& context, const char* key) {
  auto* field = shown<ui::TextField>(context, QString::fromLatin1(key));
  return field ? field->input() : nullptr;
}

// ---- AuthPage ----

AuthPage* openAuth(ShotContext& context) {
  auto* page = new AuthPage;
  context.harness.open(page);
  context.harness.advance(100ms);
  return page;
}

void toRegistration(ShotContext& context) { clickKey(context, QStringLiteral("auth_mode_switch")); }

void fillSignIn(ShotContext& context) {
  typeInto(inputOf(context, "auth_email_field"), kEmail);
  typeInto(inputOf(context, "auth_password_field"), QStringLiteral("password1"));
}

void fillRegistration(ShotContext& context) {
  fillSignIn(context);
  typeInto(inputOf(context, "auth_confirm_password_field"), QStringLiteral("password1"));
}

void submitAuth(ShotContext& context) { clickKey(context, QStringLiteral("auth_submit_button")); }

void openReferralSheet(ShotContext& context) {
  toRegistration(context);
  clickKey(context, QStringLiteral("referral_code_link"));
  context.harness.advance(300ms);
}

// Clicks along the legal notice in reading order until a link answers; the
// platform cannot open pages offscreen, so the page says so in a snack bar.
void clickFirstLegalLink(ShotContext& context) {
  auto* notice = shown<ui::Text>(context, QStringLiteral("auth_legal_notice"));
  ui::SnackBars* snackBars = context.harness.snackBars();
  if (!notice || !snackBars) return;
  const bool rtl = notice->layoutDirection() == Qt::RightToLeft;
  const int width = notice->width();
  for (int y = 4; y < notice->height(); y += 8) {
    for (int step = 2; step < width; step += 6) {
      const int x = rtl ? width - step : step;
      QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(x, y));
      test::ScreenHarness::pump();
      if (snackBars->currentText()) return;
    }
  }
}

// ---- EmailVerifyPage ----

void openVerify(ShotContext& context, VerifyPurpose purpose, bool sendCodeOnOpen, const QString& email = kEmail) {
  context.harness.open(new AuthPage);
  context.harness.open(new EmailVerifyPage(email, purpose, sendCodeOnOpen));
  context.harness.advance(400ms);
}

QLineEdit* codeInput(ShotContext& context) {
  return shown<QLineEdit>(context, QStringLiteral("email_verify_code_input"));
}

void runDownCountdown(ShotContext& context) {
  for (int second = 0; second < EmailVerifyPage::kCountdownSeconds; ++second) context.harness.advance(1s);
}

// ---- ResetPasswordPage ----

void openReset(ShotContext& context, const QString& email = kEmail) {
  context.harness.open(new AuthPage);
  context.harness.open(new ResetPasswordPage(email, QStringLiteral("123456")));
  context.harness.advance(400ms);
}

void fillReset(ShotContext& context) {
  typeInto(inputOf(context, "reset_new_password_field"), QStringLiteral("password1"));
  typeInto(inputOf(context, "reset_confirm_password_field"), QStringLiteral("password1"));
}

// ---- TwoFactorLoginPage ----

QLineEdit* openTwoFactor(ShotContext& context) {
  context.harness.open(new AuthPage);
  context.harness.open(new TwoFactorLoginPage(kEmail, QStringLiteral("password1")));
  context.harness.advance(400ms);
  return inputOf(context, "two_factor_code_field");
}

const Register kShots({
    // Sign-in and registration.
    {"auth_page", "sign-in",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
     }},
    {"auth_page", "sign-in-filled",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       fillSignIn(context);
     }},
    {"auth_page", "keyboard-password",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       pressTab(context, 2);
     }},
    {"auth_page", "keyboard-register-link",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       pressTab(context, 6);
     }},
    {"auth_page", "keyboard-terms-link",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
       pressTab(context, 8);
     }},
    {"auth_page", "registration",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
     }},
    {"auth_page", "sign-in-field-errors",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       submitAuth(context);
     }},
    {"auth_page", "registration-field-errors",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
       submitAuth(context);
     }},
    {"auth_page", "registration-mismatch",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
       typeInto(inputOf(context, "auth_email_field"), QStringLiteral("anna.example.com"));
       typeInto(inputOf(context, "auth_password_field"), QStringLiteral("pass"));
       typeInto(inputOf(context, "auth_confirm_password_field"), QStringLiteral("word"));
       submitAuth(context);
     }},
    {"auth_page", "sign-in-error",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/login", 401, R"({"error":"invalid credentials"})");
       openAuth(context);
       fillSignIn(context);
       submitAuth(context);
     }},
    {"auth_page", "sign-in-device-error",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/login", 400, R"({"error":"device_not_initialized"})");
       openAuth(context);
       fillSignIn(context);
       submitAuth(context);
     }},
    {"auth_page", "registration-error",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/register", 409, R"({"error":"email already registered"})");
       openAuth(context);
       toRegistration(context);
       fillRegistration(context);
       submitAuth(context);
     }},
    {"auth_page", "sign-in-loading",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       fillSignIn(context);
       holdApi(context);
       submitAuth(context);
     }},
    {"auth_page", "registration-loading",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
       fillRegistration(context);
       holdApi(context);
       submitAuth(context);
     }},
    {"auth_page", "enter-email-first",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       clickKey(context, QStringLiteral("auth_forgot_password_link"));
     }},
    {"auth_page", "referral-sheet",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       openReferralSheet(context);
     }},
    {"auth_page", "referral-sheet-typed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       openReferralSheet(context);
       typeInto(shown<ui::TextField>(context, QStringLiteral("referral_code_input"))->input(),
                QStringLiteral("ab12-cd"));
     }},
    {"auth_page", "referral-applied",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       openReferralSheet(context);
       typeInto(shown<ui::TextField>(context, QStringLiteral("referral_code_input"))->input(),
                QStringLiteral("ab12-cd"));
       clickKey(context, QStringLiteral("referral_code_done"));
       context.harness.advance(300ms);
     }},
    {"auth_page", "legal-link-failed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openAuth(context);
       toRegistration(context);
       clickFirstLegalLink(context);
     }},

    // The e-mail code.
    {"email_verify_page", "countdown",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::registration, false);
     }},
    {"email_verify_page", "long-address",
     [](ShotContext& context) {
       ScriptedApi api(context);
       context.window()->resize(400, 720);
       openVerify(context, VerifyPurpose::registration, false, kLongEmail);
     }},
    {"email_verify_page", "resend-offered",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::registration, false);
       runDownCountdown(context);
     }},
    {"email_verify_page", "reset",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::reset, false);
     }},
    {"email_verify_page", "sending-on-open",
     [](ShotContext& context) {
       ScriptedApi api(context);
       holdApi(context);
       openVerify(context, VerifyPurpose::registration, true);
     }},
    {"email_verify_page", "typing",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::registration, false);
       typeInto(codeInput(context), QStringLiteral("123"));
     }},
    {"email_verify_page", "verifying",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::registration, false);
       holdApi(context);
       typeInto(codeInput(context), QStringLiteral("123456"));
     }},
    {"email_verify_page", "wrong-code",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/verify-email", 400, R"({"error":"invalid or expired code"})");
       openVerify(context, VerifyPurpose::registration, false);
       typeInto(codeInput(context), QStringLiteral("123456"));
     }},
    {"email_verify_page", "resend-failed",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.failTransport("/api/v1/auth/resend-code");
       openVerify(context, VerifyPurpose::registration, false);
       runDownCountdown(context);
       clickKey(context, QStringLiteral("email_verify_resend"));
     }},
    {"email_verify_page", "already-verified",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/resend-code", 409, R"({"error":"already_verified"})");
       openVerify(context, VerifyPurpose::registration, false);
       runDownCountdown(context);
       clickKey(context, QStringLiteral("email_verify_resend"));
     }},
    {"email_verify_page", "code-resent",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openVerify(context, VerifyPurpose::registration, false);
       runDownCountdown(context);
       clickKey(context, QStringLiteral("email_verify_resend"));
     }},

    // The new password.
    {"reset_password_page", "idle",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openReset(context);
     }},
    {"reset_password_page", "long-address",
     [](ShotContext& context) {
       ScriptedApi api(context);
       context.window()->resize(400, 720);
       openReset(context, kLongEmail);
     }},
    {"reset_password_page", "field-errors",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openReset(context);
       clickKey(context, QStringLiteral("reset_password_submit_button"));
     }},
    {"reset_password_page", "error",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/reset-password", 400, R"({"error":"invalid or expired code"})");
       openReset(context);
       fillReset(context);
       clickKey(context, QStringLiteral("reset_password_submit_button"));
     }},
    {"reset_password_page", "loading",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openReset(context);
       fillReset(context);
       holdApi(context);
       clickKey(context, QStringLiteral("reset_password_submit_button"));
     }},
    {"reset_password_page", "success",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openReset(context);
       fillReset(context);
       clickKey(context, QStringLiteral("reset_password_submit_button"));
     }},

    // The authenticator code.
    {"two_factor_login_page", "idle",
     [](ShotContext& context) {
       ScriptedApi api(context);
       openTwoFactor(context);
     }},
    {"two_factor_login_page", "short-code",
     [](ShotContext& context) {
       ScriptedApi api(context);
       QLineEdit* code = openTwoFactor(context);
       typeInto(code, QStringLiteral("123"));
       pressReturn(code);
     }},
    {"two_factor_login_page", "loading",
     [](ShotContext& context) {
       ScriptedApi api(context);
       QLineEdit* code = openTwoFactor(context);
       typeInto(code, QStringLiteral("123456"));
       holdApi(context);
       pressReturn(code);
     }},
    {"two_factor_login_page", "error",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.script("/api/v1/auth/login", 401, R"({"error":"totp_invalid"})");
       QLineEdit* code = openTwoFactor(context);
       typeInto(code, QStringLiteral("123456"));
       pressReturn(code);
     }},
    {"two_factor_login_page", "unreachable",
     [](ShotContext& context) {
       ScriptedApi api(context);
       api.failTransport("/api/v1/auth/login");
       QLineEdit* code = openTwoFactor(context);
       typeInto(code, QStringLiteral("123456"));
       pressReturn(code);
     }},
});

}  // namespace
}  // namespace quenvex::screens::shots
