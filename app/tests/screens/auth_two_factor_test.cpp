// The two-factor sign-in page: the code check before sending, pasted codes,
// the failure texts and home as the only route after success.
#include <gtest/gtest.h>

#include "auth_test_support.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/two_factor_login_page.h"
#include "screens/home/vpn_home_page.h"
#include "services/app_state.h"
#include "ui/buttons.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

class TwoFactorTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    open(new AuthPage);
    // The password has a leading blank and an inner blank, so the login body can show that the
    // password is sent untrimmed.
    page = new TwoFactorLoginPage(QStringLiteral("a@b.c"), QStringLiteral(" pw 12345"));
    open(page);
  }
  ui::TextField* codeField() const { return find<ui::TextField>("two_factor_code_field"); }
  ui::Button* button() const { return find<ui::Button>("two_factor_submit_button"); }

  TwoFactorLoginPage* page = nullptr;
};

TEST_F(TwoFactorTest, TheFieldHasTheFocusAndAShortCodeIsRefusedWithoutARequest) {
  EXPECT_TRUE(codeField()->input()->hasFocus());
  // Five digits, one short of a code. Return triggers the same check as the button.
  type(codeField()->input(), "12345");
  pressReturn(codeField()->input());
  EXPECT_EQ(page->errorText(), QStringLiteral("Enter the 6-digit code from your app."));
  EXPECT_EQ(textOf("two_factor_error"), "Enter the 6-digit code from your app.");
  EXPECT_TRUE(authRequests().empty());
}

TEST_F(TwoFactorTest, APastedCodeKeepsItsDigitsAndIsSentWithTheSignIn) {
  // The pasted value " 123 456 " loses its blanks and keeps the six digits, so the code stays
  // valid.
  paste(codeField()->input(), QStringLiteral(" 123 456 "));
  EXPECT_EQ(codeField()->text(), "123456");
  script("/api/v1/auth/login", 200, R"({"token":"h.e.s"})");
  click(button());
  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].body, R"({"email":"a@b.c","password":" pw 12345","totp_code":"123456"})");
  // The token from the scripted body is stored in the application state; kToken holds the same
  // "h.e.s".
  EXPECT_EQ(app::AppState::instance().authToken, QString::fromLatin1(kToken));
  // Home replaces the whole stack, so the sign-in page and the two-factor page are both gone.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<VpnHomePage*>(top()), nullptr);
}

TEST_F(TwoFactorTest, RefusalsShowTheirTextAndEnableTheButtonAgain) {
  // The row with status 0 goes through failTransport, so that request never reaches the service.
  const FailureCase cases[] = {
      {"wrong code", 401, R"({"error":"totp_invalid"})", "Invalid or expired code. Try again."},
      {"code missing", 401, R"({"error":"totp_required"})", "Enter the 6-digit code from your authenticator app."},
      {"other value", 400, R"({"error":"device_not_initialized"})", "device_not_initialized"},
      {"transport failure", 0, "", "Something went wrong. Please try again."},
  };
  // Typed once; every refusal must keep the code in the field, so the next row resubmits "654321".
  type(codeField()->input(), "654321");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    answer("/api/v1/auth/login", c);
    click(button());
    EXPECT_EQ(page->errorText(), c.shown);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_FALSE(button()->isLoading());
    EXPECT_EQ(codeField()->text(), "654321");
    // A refusal never navigates; the two-factor page stays on top.
    EXPECT_EQ(top(), page);
  }
}

}  // namespace
}  // namespace quenvex::screens::test
