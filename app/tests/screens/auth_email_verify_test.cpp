// The e-mail code page: the 60-second countdown on the manual clock, resending,
// submission at six digits, a wrong code and where each purpose leads.
#include <gtest/gtest.h>

#include "auth_test_support.h"
#include "screens/auth/code_input.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/reset_password_page.h"
#include "screens/home/vpn_home_page.h"
#include "services/app_state.h"

namespace quenvex::screens::test {
namespace {

using app::VerifyPurpose;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Fixture for the e-mail code page. The countdown moves only when a test calls advance, so each
// test sets exactly how much time passes.
class EmailVerifyTest : public AuthScreenTest {
 protected:
  // The page over a sign-in page stand-in, as the sign-in page pushes it.
  EmailVerifyPage* openPage(VerifyPurpose purpose, bool sendCodeOnOpen, const QString& email = QStringLiteral("a@b.c")) {
    // A plain placeholder sits under the code page so the page has a route below it; the depth
    // checks further down count this placeholder.
    auto* below = new QWidget;
    below->setObjectName(QStringLiteral("below"));
    open(below);
    // With sendCodeOnOpen false the page starts with the countdown already running and "Resend
    // code in 60s" shown. With true it asks for a code itself and offers resend until that request
    // succeeds.
    auto* page = new EmailVerifyPage(email, purpose, sendCodeOnOpen);
    open(page);
    return page;
  }
  CodeInput* code() const { return find<CodeInput>("email_verify_code"); }
  QLineEdit* codeField() const { return code()->input(); }
  QString resendLine() const { return textOf("email_verify_resend"); }
  void runDownCountdown() {
    // Steps one second at a time, kCountdownSeconds times, instead of one jump, so the page sees
    // each tick as a running clock would. Afterwards secondsLeft reads 0.
    for (int second = 0; second < EmailVerifyPage::kCountdownSeconds; ++second) advance(seconds(1));
  }
};

// An address of 60 characters, wider than the card, breaks inside the card's
// padding and shows to its end, in a narrow window and a wide one.
TEST_F(EmailVerifyTest, ALongAddressShowsWholeInsideTheCard) {
  const QString address = wideAddress();
  ASSERT_EQ(address.size(), 60);
  // 360 is narrower than the 60-character address needs and 900 is wider than the card, so the
  // address must wrap inside the card in both layouts.
  for (const int width : {360, 900}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    EmailVerifyPage* page = openPage(VerifyPurpose::registration, false, address);
    pump();
    expectShownWhole(address, page->card());
  }
}

TEST_F(EmailVerifyTest, ResendIsOfferedOnlyAfterTheCountdownAndRestartsIt) {
  EmailVerifyPage* page = openPage(VerifyPurpose::registration, false);
  EXPECT_EQ(resendLine(), "Resend code in 60s");
  EXPECT_TRUE(codeField()->hasFocus()) << "focused after the first frame";
  // A click during the countdown must send nothing. The count is checked a second later, so a
  // delayed request would still be seen.
  click(find("email_verify_resend"));
  advance(seconds(1));
  EXPECT_EQ(resendLine(), "Resend code in 59s");
  EXPECT_EQ(requestsTo("/api/v1/auth/resend-code"), 0) << "not offered during the countdown";

  // One second has already passed, so 1 + 60 seconds pass in all; secondsLeft still reads 0, which
  // shows the count stops at zero and does not go negative.
  runDownCountdown();
  EXPECT_EQ(page->secondsLeft(), 0);
  EXPECT_EQ(resendLine(), "Resend code");
  click(find("email_verify_resend"));
  // Exactly one request, because the click made during the countdown sent none.
  ASSERT_EQ(authRequests().size(), 1u);
  // A registration page resends with purpose "verify"; the reset test below checks "reset".
  EXPECT_EQ(authRequests()[0].body, R"({"email":"a@b.c","purpose":"verify"})");
  EXPECT_EQ(snackBars->currentText(), QStringLiteral("Code resent to a@b.c"));
  EXPECT_EQ(resendLine(), "Resend code in 60s");
  // A successful resend restarts the count at 60, so one second later it reads 59.
  advance(seconds(1));
  EXPECT_EQ(page->secondsLeft(), 59);
}

TEST_F(EmailVerifyTest, AFailedResendShowsWhyAndStaysOffered) {
  // A transport failure is given as status 0 with an empty body and shows the generic resend text;
  // a 409 already_verified answer has its own text.
  const FailureCase cases[] = {
      {"transport failure", 0, "", "Could not resend code. Try again later."},
      {"already verified", 409, R"({"error":"already_verified"})",
       "This account is already verified — please sign in."},
  };
  EmailVerifyPage* page = openPage(VerifyPurpose::reset, false);
  runDownCountdown();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    answer("/api/v1/auth/resend-code", c);
    click(find("email_verify_resend"));
    EXPECT_EQ(page->errorText(), c.shown);
    // A failed resend does not restart the countdown. The count stays at 0 and resend stays
    // offered, and no snack bar appears, so the user can try again at once.
    EXPECT_EQ(page->secondsLeft(), 0);
    EXPECT_EQ(resendLine(), "Resend code");
    EXPECT_EQ(snackBars->currentText(), std::nullopt);
  }
  EXPECT_EQ(authRequests().back().body, R"({"email":"a@b.c","purpose":"reset"})");
}

TEST_F(EmailVerifyTest, ACodeAskedForOnOpeningLeavesResendActiveUntilItSucceeds) {
  // Holding httpRequest keeps the request the page sends on opening pending, so the assertions
  // below see the page while that request is still running.
  host.hold(app::kVpnChannel, "httpRequest");
  EmailVerifyPage* page = openPage(VerifyPurpose::registration, true);
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u) << "one code asked for";
  EXPECT_FALSE(codeField()->hasFocus()) << "no automatic focus when a code is requested";
  EXPECT_EQ(resendLine(), "Resend code") << "offered while the silent request runs";

  // Release lets the held call finish and pump delivers its answer. Unlike a manual resend,
  // success here starts the 60-second count without a snack bar.
  host.release(app::kVpnChannel, "httpRequest");
  pump();
  EXPECT_EQ(requestsTo("/api/v1/auth/resend-code"), 1);
  EXPECT_EQ(page->secondsLeft(), 60);
  EXPECT_EQ(snackBars->currentText(), std::nullopt);
}

TEST_F(EmailVerifyTest, SixTypedDigitsSubmitAndAWrongCodeEmptiesTheBoxesAndRefocuses) {
  EmailVerifyPage* page = openPage(VerifyPurpose::registration, false);
  // Five digits fill boxes 0 to 4, so the active box is index 5, the sixth. Nothing is sent until
  // all six boxes are filled.
  type(codeField(), "12345");
  EXPECT_EQ(code()->activeBox(), 5);
  EXPECT_TRUE(authRequests().empty());
  codeField()->clearFocus();
  EXPECT_EQ(code()->activeBox(), -1) << "no active box without the focus";
  click(code());
  EXPECT_TRUE(codeField()->hasFocus()) << "a click on the boxes focuses the input";

  script("/api/v1/auth/verify-email", 400, R"({"error":"invalid or expired code"})");
  // The sixth digit submits the whole code at once; there is no separate button press.
  type(codeField(), "6");
  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].body, R"({"email":"a@b.c","code":"123456"})");
  EXPECT_EQ(page->errorText(), QStringLiteral("That code is invalid or has expired."));
  // A wrong code empties every box and puts the active box back at 0, ready for a new attempt.
  EXPECT_EQ(code()->code(), "");
  EXPECT_FALSE(page->isLoading());
  EXPECT_TRUE(codeField()->isEnabled());
  EXPECT_TRUE(codeField()->hasFocus()) << "focus comes back after a wrong code";
  EXPECT_EQ(code()->activeBox(), 0);
}

TEST_F(EmailVerifyTest, APastedCodeIsFilteredAndSubmittedOnce) {
  openPage(VerifyPurpose::registration, false);
  script("/api/v1/auth/verify-email", 400, R"({"error":"invalid or expired code"})");
  // From "12 34-56 78" the spaces and dash are dropped, giving 12345678. Only the first six
  // digits, 123456, are sent, and only in one request.
  paste(codeField(), QStringLiteral("12 34-56 78"));
  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].body, R"({"email":"a@b.c","code":"123456"})");
}

TEST_F(EmailVerifyTest, AVerifiedRegistrationLeavesHomeAsTheOnlyRoute) {
  script("/api/v1/auth/verify-email", 200, R"({"token":"h.e.s"})");
  openPage(VerifyPurpose::registration, false);
  type(codeField(), "654321");
  // The stored token is compared with kToken from the support header.
  EXPECT_EQ(app::AppState::instance().authToken, QString::fromLatin1(kToken));
  // Depth 1 means both the placeholder and the code page are gone, so the user cannot go back from
  // home.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<VpnHomePage*>(top()), nullptr);
}

TEST_F(EmailVerifyTest, AVerifiedResetCodeReplacesThePageWithTheResetPage) {
  // A QPointer turns null if the page is deleted, so the contains check after the replacement
  // never reads a dangling pointer.
  QPointer<EmailVerifyPage> page = openPage(VerifyPurpose::reset, false);
  type(codeField(), "654321");
  ASSERT_EQ(authRequests().size(), 1u);
  EXPECT_EQ(authRequests()[0].path, "/api/v1/auth/verify-reset-code");
  // Depth 2 is the placeholder plus the reset page: the code page is replaced, not covered.
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_NE(qobject_cast<ResetPasswordPage*>(top()), nullptr);
  EXPECT_FALSE(navigator->contains(page)) << "replaced";
}

}  // namespace
}  // namespace quenvex::screens::test
