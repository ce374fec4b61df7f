// The sign-in and registration page driven through its real fields and
// buttons: validation on submit, what is sent, where each answer leads and
// which text each failure shows.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "auth_test_support.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/two_factor_login_page.h"
#include "screens/home/vpn_home_page.h"
#include "services/app_state.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

// Keys as the user types them: to the window, which hands them to its focus.
void typeIntoWindow(QWindow* window, const QString& text) {
  // Each character is sent to the window as one Latin-1 key press. Qt then routes it to the
  // focused widget, as real typing would.
  for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
}

// Each test gets a new AuthPage that opens in sign-in mode; toggleMode switches it to registration
// and back.
class AuthPageTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    page = new AuthPage;
    open(page);
  }

  ui::TextField* field(const char* key) const { return shown<ui::TextField>(QString::fromLatin1(key)); }
  QLineEdit* input(const char* key) const { return field(key)->input(); }
  std::optional<QString> errorUnder(const char* key) const { return field(key)->errorText(); }
  // Only e-mail and password are filled here. The confirm field exists only in registration mode,
  // so tests type into it separately.
  void fill(const QString& email, const QString& password) {
    type(input("auth_email_field"), email);
    type(input("auth_password_field"), password);
  }
  void go() { click(shown("auth_submit_button")); }
  void toggleMode() { click(shown("auth_mode_switch")); }

  AuthPage* page = nullptr;
};

TEST_F(AuthPageTest, InvalidFieldsShowTheirMessageOnSubmitAndSendNothing) {
  struct Case {
    const char* name;
    bool registration;
    QString email, password, confirm;
    const char* field;
    QString message;
  };
  // One case per validation rule. "passwor" has seven characters, one short of the eight-character
  // minimum.
  const Case cases[] = {
      {"blank e-mail", false, "   ", "password1", "", "auth_email_field", "Email is required"},
      {"no at sign", false, "user.example.com", "password1", "", "auth_email_field", "Enter a valid email"},
      {"empty password", false, "a@b.c", "", "", "auth_password_field", "Password is required"},
      {"seven characters", false, "a@b.c", "passwor", "", "auth_password_field", "Minimum 8 characters"},
      {"confirm empty", true, "a@b.c", "password1", "", "auth_confirm_password_field",
       "Please confirm your password"},
      {"confirm differs", true, "a@b.c", "password1", "password2", "auth_confirm_password_field",
       "Passwords do not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on a new page that replaces everything on the navigator, so no error, mode or
    // typed text carries over from the case before.
    auto* fresh = new AuthPage;
    ui::detach(navigator->pushAndRemoveAll(fresh));
    pump();
    if (c.registration) toggleMode();
    // Errors stay hidden until the form is submitted.
    EXPECT_EQ(errorUnder(c.field), std::nullopt) << "shown before submit";
    fill(c.email, c.password);
    if (c.registration) type(input("auth_confirm_password_field"), c.confirm);
    go();
    EXPECT_EQ(errorUnder(c.field), c.message);
    EXPECT_FALSE(fresh->isLoading());
    // No case passes validation, so no request is sent in any case.
    EXPECT_TRUE(authRequests().empty());
  }
}

TEST_F(AuthPageTest, SignInSendsTheTrimmedEmailAndReplacesThePageWithHome) {
  script("/api/v1/auth/login", 200, R"({"token":"h.e.s"})");
  // The spaces around the e-mail are trimmed before sending. The password goes out exactly as
  // typed, spaces included.
  fill("  anna@example.com  ", " pass word ");
  pressReturn(input("auth_password_field"));  // done submits in sign-in mode

  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].body, R"({"email":"anna@example.com","password":" pass word "})");
  EXPECT_EQ(app::AppState::instance().authToken, QString::fromLatin1(kToken));
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<VpnHomePage*>(top()), nullptr);
  // Signing in also triggers one dynamic-config request.
  EXPECT_EQ(requestsTo("/api/v1/user/dynamic-config"), 1) << "forced refresh after sign-in";
}

TEST_F(AuthPageTest, SwitchingModesKeepsEmailPasswordAndCodeButClearsErrorAndConfirm) {
  // invalid_credentials has no mapped text, so the raw error value is shown.
  script("/api/v1/auth/login", 401, R"({"error":"invalid_credentials"})");
  fill("a@b.c", "password1");
  go();
  ASSERT_EQ(page->errorText(), QStringLiteral("invalid_credentials"));

  toggleMode();
  EXPECT_EQ(page->mode(), AuthPage::Mode::registration);
  EXPECT_EQ(page->errorText(), std::nullopt);
  EXPECT_FALSE(find("auth_error")->isVisible());
  type(input("auth_confirm_password_field"), "password1");
  click(find("referral_code_link"));
  // After the referral link and after Done the clock moves 300 ms before the next step.
  advance(std::chrono::milliseconds(300));
  type(shown<ui::TextField>("referral_code_input")->input(), "ab12cd");
  click(shown("referral_code_done"));
  advance(std::chrono::milliseconds(300));
  // The code typed in lower case as ab12cd is kept in upper case as AB12CD.
  ASSERT_EQ(page->referralCode(), QStringLiteral("AB12CD"));

  // Two toggles end in registration mode, where the confirm field shows again. It is empty because
  // switching clears it, while the e-mail, password and referral code stay.
  toggleMode();
  toggleMode();
  EXPECT_EQ(field("auth_email_field")->text(), "a@b.c");
  EXPECT_EQ(field("auth_password_field")->text(), "password1");
  EXPECT_EQ(field("auth_confirm_password_field")->text(), "");
  EXPECT_EQ(page->referralCode(), QStringLiteral("AB12CD"));
  EXPECT_EQ(textOf("referral_code_applied"), "AB12CD");
}

TEST_F(AuthPageTest, RegistrationSendsTheCodeAndOpensTheCodePageWithoutAskingForAnother) {
  toggleMode();
  click(find("referral_code_link"));
  advance(std::chrono::milliseconds(300));
  type(shown<ui::TextField>("referral_code_input")->input(), "R7X");
  click(shown("referral_code_done"));
  advance(std::chrono::milliseconds(300));
  fill("new@b.c", "password1");
  type(input("auth_confirm_password_field"), "password1");
  // In registration mode, Return in the confirm field submits the form.
  pressReturn(input("auth_confirm_password_field"));

  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].path, "/api/v1/auth/register");
  EXPECT_EQ(authRequests()[0].body, R"({"email":"new@b.c","password":"password1","referral_code":"R7X"})");
  EXPECT_NE(qobject_cast<EmailVerifyPage*>(top()), nullptr);
  EXPECT_EQ(navigator->depth(), 2);
  // Even after 100 ms there is still no resend-code request: a page opened after registration does
  // not ask for another code.
  advance(std::chrono::milliseconds(100));
  EXPECT_EQ(requestsTo("/api/v1/auth/resend-code"), 0);
  EXPECT_FALSE(page->isLoading());
}

TEST_F(AuthPageTest, RefusalsThatNeedAnotherStepOpenItsPage) {
  // Each sign-in attempt is refused with a code that leads on.
  script("/api/v1/auth/login", 403, R"({"error":"totp_required"})");
  fill("  two@b.c ", "password1");
  go();
  auto* twoFactor = qobject_cast<TwoFactorLoginPage*>(top());
  ASSERT_NE(twoFactor, nullptr);
  EXPECT_EQ(page->errorText(), std::nullopt);
  // Going back to the form lets the same fields be submitted again with the next scripted refusal.
  navigator->pop();
  pump();

  script("/api/v1/auth/login", 403, R"({"error":"email_not_verified"})");
  go();
  auto* verify = qobject_cast<EmailVerifyPage*>(top());
  ASSERT_NE(verify, nullptr);
  advance(std::chrono::milliseconds(100));
  const auto sent = authRequests();
  // Three requests: the login refused with totp_required, the login refused with
  // email_not_verified, and the resend-code request the code page sends on opening.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].path, "/api/v1/auth/resend-code");
  EXPECT_EQ(sent[2].body, R"({"email":"two@b.c","purpose":"verify"})");
  EXPECT_EQ(snackBars->currentText(), std::nullopt) << "the code asked for on opening is silent";
  // The silent request succeeded, so the countdown starts at its full length.
  EXPECT_EQ(verify->secondsLeft(), EmailVerifyPage::kCountdownSeconds);
}

// Keys typed while the code page covers the form never reach the form: not
// through the window (as a user types) nor at the widget that has the focus.
TEST_F(AuthPageTest, KeysTypedOnTheCodePageLeaveTheCoveredFormAlone) {
  script("/api/v1/auth/login", 403, R"({"error":"email_not_verified"})");
  fill("a@b.c", "password1");
  pressReturn(input("auth_password_field"));
  auto* verify = qobject_cast<EmailVerifyPage*>(top());
  ASSERT_NE(verify, nullptr);
  advance(std::chrono::milliseconds(100));

  // The focus is either on nothing or inside the code page; it is never left on the covered form.
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == nullptr || verify == focus || verify->isAncestorOf(focus))
      << "the focus lies under the code page: " << (focus ? focus->objectName().toStdString() : "");
  typeIntoWindow(window->windowHandle(), QStringLiteral("xyz"));
  QTest::keyClick(window->windowHandle(), Qt::Key_Backspace);
  // The keys are also sent straight to the focused widget, if there is one, not only routed
  // through the window.
  if (focus) QTest::keyClicks(focus, QStringLiteral("uvw"));
  pump();
  // The form is hidden under the code page.
  EXPECT_EQ(page->findChild<ui::TextField*>("auth_email_field")->text(), "a@b.c");
  EXPECT_EQ(page->findChild<ui::TextField*>("auth_password_field")->text(), "password1");

  navigator->pop();
  pump();
  // Popping the code page gives the focus back to the password field, which had it when Return was
  // pressed.
  EXPECT_EQ(QApplication::focusWidget(), input("auth_password_field")) << "the field that had the focus has it again";
}

TEST_F(AuthPageTest, FailuresShowTheirTextAndKeepTheFields) {
  // Device errors have fixed texts. An error value with no mapping is shown raw. A body with no
  // error member and a transport failure both show the generic text.
  const FailureCase cases[] = {
      {"device not initialised", 400, R"({"error":"device_not_initialized"})",
       "Device not ready. Restart the app and try again."},
      {"invalid device", 401, R"({"error":"invalid_device"})", "Device authentication failed. Restart the app."},
      {"missing device", 401, R"({"error":"missing_device"})", "Device authentication failed. Restart the app."},
      {"unmapped value", 409, R"({"error":"account_locked_42"})", "account_locked_42"},
      {"no error member", 500, "oops", "Something went wrong. Please try again."},
      {"transport failure", 0, "", "Something went wrong. Please try again."},
  };
  // The fields are filled once, and every case checks they survive the failure.
  fill("a@b.c", "password1");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    answer("/api/v1/auth/login", c);
    go();
    EXPECT_EQ(page->errorText(), c.shown);
    EXPECT_EQ(find<AuthErrorBox>("auth_error")->message(), c.shown);
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(field("auth_email_field")->text(), "a@b.c");
    EXPECT_EQ(field("auth_password_field")->text(), "password1");
    EXPECT_EQ(top(), page);
  }
}

TEST_F(AuthPageTest, ForgotPasswordNeedsAnEmailThenOpensTheResetCode) {
  click(find("auth_forgot_password_link"));
  // With no e-mail, the link shows a message and sends no request.
  EXPECT_EQ(page->errorText(), QStringLiteral("Enter your email first."));
  EXPECT_TRUE(authRequests().empty());
  EXPECT_EQ(top(), page);

  // Even if forgot-password fails in transport, the code page still opens and no error appears on
  // the form; the body shows the e-mail trimmed.
  failTransport("/api/v1/auth/forgot-password");  // never shown
  type(input("auth_email_field"), " r@b.c ");
  click(find("auth_forgot_password_link"));
  advance(std::chrono::milliseconds(100));
  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].body, R"({"email":"r@b.c"})");
  EXPECT_NE(qobject_cast<EmailVerifyPage*>(top()), nullptr);
  EXPECT_EQ(page->errorText(), std::nullopt);
}

// When the form is taller than the window it scrolls, and the scroll bar lies
// over the column instead of pushing the card off the centre.
TEST_F(AuthPageTest, AShortWindowScrollsTheFormWithTheCardStillCentred) {
  toggleMode();
  // Registration mode adds the confirm field, and a 400 px high window is too short for it, which
  // forces a scroll range greater than 0.
  window->resize(900, 400);
  pump();
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  // The card is mapped into window coordinates; its centre must lie within 1 px of the window's
  // centre, so the scroll bar does not push it aside.
  const QRect card(page->card()->mapTo(window, QPoint(0, 0)), page->card()->size());
  EXPECT_NEAR(card.center().x(), window->rect().center().x(), 1);
}

}  // namespace
}  // namespace quenvex::screens::test
