// The password reset page: validation before sending, the failure texts and
// the way back to the sign-in page under a snack bar. Its texts stay English.
#include <gtest/gtest.h>

#include "auth_test_support.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/reset_password_page.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

class ResetPasswordTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    // The sign-in page lies under the reset page, so after success the navigator has a page to
    // fall back to.
    open(new AuthPage);
    page = new ResetPasswordPage(QStringLiteral("a@b.c"), QStringLiteral("123456"));
    open(page);
  }
  ui::TextField* field(const char* key) const { return find<ui::TextField>(QString::fromLatin1(key)); }
  // Both fields are emptied first because type() adds keystrokes to whatever the field already
  // holds. Without this, one row's text would carry over into the next.
  void fill(const QString& password, const QString& confirmation) {
    field("reset_new_password_field")->setText(QString());
    field("reset_confirm_password_field")->setText(QString());
    type(field("reset_new_password_field")->input(), password);
    type(field("reset_confirm_password_field")->input(), confirmation);
  }
  // Presses the submit button. Validation runs before any request is made.
  void update() { click(find("reset_password_submit_button")); }

  ResetPasswordPage* page = nullptr;
};

// An address of 60 characters, wider than the card, breaks inside the card's
// padding and shows to its end, in a narrow window and a wide one.
TEST_F(ResetPasswordTest, ALongAddressShowsWholeInsideTheCard) {
  const QString address = wideAddress();
  // 48 'm' plus "@example.org" (12 characters) gives 60. The assertion guards the length the
  // test's comment relies on.
  ASSERT_EQ(address.size(), 60);
  // A new page is opened after each resize, so its card is laid out at that window width.
  for (const int width : {360, 900}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    auto* wide = new ResetPasswordPage(address, QStringLiteral("123456"));
    open(wide);
    pump();
    expectShownWhole(address, wide->card());
  }
}

TEST_F(ResetPasswordTest, InvalidPasswordsAreRefusedBeforeAnythingIsSentInEveryLanguage) {
  struct Case {
    const char* name;
    QString password, confirmation;
    const char* field;
    QString message;
  };
  // Each row names the field that must show the message. The rows follow the order of the checks:
  // an empty password, a password under 8 characters (the seven-letter "passwor"), an empty
  // confirmation, then two values that differ.
  const Case cases[] = {
      {"empty", "", "x", "reset_new_password_field", "Password is required"},
      {"seven characters", "passwor", "passwor", "reset_new_password_field", "Minimum 8 characters"},
      {"confirmation empty", "password1", "", "reset_confirm_password_field", "Confirm your password"},
      {"different", "password1", "password2", "reset_confirm_password_field", "Passwords do not match"},
  };
  // The messages are compared in English even after switching to "fa".
  setLanguage(QStringLiteral("fa"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.password, c.confirmation);
    update();
    EXPECT_EQ(field(c.field)->errorText(), c.message);
    // Every refusal must come from validation alone, so no request on the sign-in paths may have
    // been made.
    EXPECT_TRUE(authRequests().empty());
  }
}

TEST_F(ResetPasswordTest, AFailedUpdateShowsItsTextAndKeepsTheFields) {
  struct Case {
    const char* name;
    std::string body;
    QString shown;
  };
  // The last row's error value has no mapping, so the server's own string is shown as it is.
  const Case cases[] = {
      {"expired code", R"({"error":"invalid or expired code"})", "That code is no longer valid. Request a new one."},
      {"too short for the server", R"({"error":"password must be at least 8 characters"})",
       "Password must be at least 8 characters."},
      {"unmapped", R"({"error":"rate_limited"})", "rate_limited"},
  };
  // Filled only once: each failure must leave both fields as typed, so every row resubmits the
  // same password.
  fill("password1", "password1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues one 400 answer for the next request to this path. Later requests to it answer 200
    // "{}" again.
    script("/api/v1/auth/reset-password", 400, c.body);
    update();
    EXPECT_EQ(page->errorText(), c.shown);
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(field("reset_new_password_field")->text(), "password1");
    EXPECT_EQ(field("reset_confirm_password_field")->text(), "password1");
  }
  // The body combines the email and the code given to the page's constructor with the new
  // password.
  EXPECT_EQ(authRequests().back().body, R"({"email":"a@b.c","code":"123456","new_password":"password1"})");
}

TEST_F(ResetPasswordTest, SuccessLeavesTheSignInPageAloneUnderTheSnackBar) {
  fill("password1", "password1");
  update();
  // The reset page is gone and only the sign-in page remains.
  EXPECT_EQ(navigator->depth(), 1);
  auto* signIn = qobject_cast<AuthPage*>(top());
  ASSERT_NE(signIn, nullptr);
  EXPECT_TRUE(signIn->isVisible());
  EXPECT_EQ(snackBars->currentText(), QStringLiteral("Password updated. Please sign in."));
  EXPECT_TRUE(snackBars->isVisible());
  advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(snackBars->currentText(), QStringLiteral("Password updated. Please sign in.")) << "4 s on screen";
}

}  // namespace
}  // namespace quenvex::screens::test
