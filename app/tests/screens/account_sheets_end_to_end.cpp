// The account sheets end to end: the real widgets driven as a user does,
// every request through the real host, the core, the test node and nginx to
// the fake REST API (fixtures fake_api, api_origin, test_node, unbound,
// test_pki). Real time: the test waits for what the user would see. Each
// case is a ctest entry of its own.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include "account_services_test_support.h"
#include "qr_reader.h"
#include "screen_harness.h"
#include "screens/account/change_password_sheet.h"
#include "screens/account/delete_account_sheet.h"
#include "screens/account/devices_sheet.h"
#include "screens/account/qr_code_view.h"
#include "screens/account/security_sheet.h"
#include "screens/account/two_factor_sheet.h"
#include "screens/auth/auth_page.h"
#include "services/auth_service.h"
#include "services/device_secret_service.h"
#include "services/device_service.h"
#include "services/security_service.h"
#include "services/session_manager.h"
#include "testbed_test.h"
#include "totp.h"
#include "ui/animation.h"
#include "ui/detach.h"
#include "ui/overlay_route.h"
#include "ui/overlays.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::app::test {
namespace {

// Three fixed times pin totpAt to six-digit answers, and the last check ties base32Decode to the
// same key bytes, so the secret read from the QR code below is turned into codes the same way.
TEST(TimeBasedCodeTest, MatchesTheRfcsKnownAnswers) {
  // RFC 6238 appendix B, SHA-1 key "12345678901234567890", last 6 of 8 digits.
  const QByteArray key("12345678901234567890");
  // Time 59 lies in the second 30-second step, so the counter used is 1, not 0.
  EXPECT_EQ(totpAt(key, 59), u"287082");
  EXPECT_EQ(totpAt(key, 1111111109), u"081804");
  EXPECT_EQ(totpAt(key, 2000000000), u"279037");
  EXPECT_EQ(base32Decode(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")), key);
}

// Each case starts signed in on the testbed's account with a verified device. It drives real
// widgets in a harness window whose requests cross the whole stack in real time.
class AccountSheetsEndToEnd : public TestbedTest {
 protected:
  void SetUp() override {
    TestbedTest::SetUp();
    secret_ = verifiedDevice();
    signedIn(email_, password_);
    // The harness runs on the testbed's own clock.
    harness_ = std::make_unique<screens::test::ScreenHarness>(clock);
    harness_->window()->activateWindow();
    // A blank page becomes the navigator's first route, so showSheet always has a top to open
    // over.
    harness_->open(new QWidget);
  }
  void TearDown() override {
    // The harness and its widgets are destroyed before the testbed's own teardown runs.
    harness_.reset();
    // The change-password case installs a callback that captures a local by reference; clearing it
    // keeps a later invalidation from touching a finished case's stack.
    SessionManager::instance().setOnSessionInvalidated({});
    TestbedTest::TearDown();
  }

  // Real time passes (the requests travel the whole stack) until `done`. The
  // limit only ends a hang: long enough for a loaded machine under a sanitizer.
  bool waitFor(const std::function<bool()>& done, int limitMs = 90000) {
    // qWaitFor keeps processing events while it polls, so replies and transitions move on; it
    // returns false once the limit passes with `done` still false.
    return QTest::qWaitFor(done, limitMs);
  }
  // The sheet or dialog holding `content` is on top and its enter transition is over.
  bool settled(QWidget* content) const {
    // A sheet's content sits directly in its OverlayRoute; content placed anywhere else never
    // counts as settled.
    auto* route = qobject_cast<ui::OverlayRoute*>(content->parentWidget());
    ui::Navigator* navigator = harness_->navigator();
    // Covered by another route, or on its way out, the sheet is not settled even if its transition
    // has ended.
    if (!route || navigator->top() != route || navigator->isClosing(route)) return false;
    // The enter animation is a direct child of the route; a missing one, a running one, or one
    // short of progress 1.0 all mean not yet settled.
    auto* transition = route->findChild<ui::Animation*>(QString(), Qt::FindDirectChildrenOnly);
    return transition && !transition->isRunning() && transition->progress() == 1.0;
  }
  // Closes the overlay holding `content` and waits until its exit transition
  // has removed it from the navigator.
  void close(QWidget* content) {
    // The QPointer turns null once the route is deleted after its exit, so the wait ends on either
    // deletion or removal from the navigator.
    QPointer<QWidget> route = content->parentWidget();
    ui::closeOverlay(content);
    // A failed ASSERT only leaves this helper, which is why callers wrap close in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waitFor([&] { return !route || !harness_->navigator()->contains(route); }))
        << "the overlay stayed";
  }
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    // Object names repeat across stacked sheets and panels; the first visible match wins, and
    // nullptr means none is shown yet.
    for (T* widget : harness_->window()->findChildren<T*>(key)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  QString textOf(const QString& key) const {
    auto* text = shown<ui::Text>(key);
    return text ? text->text() : QString();
  }
  void click(const QString& key) {
    QWidget* widget = nullptr;
    // A widget may appear or turn enabled only after a reply arrives, so the click waits for both;
    // the assignment inside the lambda hands the found widget out.
    ASSERT_TRUE(waitFor([&] { return (widget = shown(key)) != nullptr && widget->isEnabled(); }))
        << key.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  void type(const QString& key, const QString& text) {
    ui::TextField* field = nullptr;
    // Focuses the field's inner input, then appends keystrokes without clearing what is already
    // there.
    ASSERT_TRUE(waitFor([&] { return (field = shown<ui::TextField>(key)) != nullptr; })) << key.toStdString();
    field->input()->setFocus();
    QTest::keyClicks(field->input(), text);
  }
  template <typename Sheet>
  Sheet* openSheet(Sheet* sheet) {
    // The sheet's result is never awaited, hence detach; EXPECT rather than ASSERT lets the case
    // go on and fail on its later checks.
    ui::detach(ui::showSheet(harness_->navigator()->top(), sheet));
    EXPECT_TRUE(waitFor([&] { return settled(sheet); })) << "the sheet never came to rest";
    return sheet;
  }
  QString relink() {
    // A fresh login stores a new token in AppState, so the service calls that follow run signed
    // in.
    const QString token = await(AuthService().login(email_, password_));
    AppState::instance().authToken = token;
    // Linked again, as the next credential fetch would mark it: an unlink the
    // test made through the service (which marks this device) is over.
    AppState::instance().setCurrentDeviceUnlinked(false);
    return token;
  }

  QString email_ = QStringLiteral("sheets.e2e@example.test");
  QString password_ = QStringLiteral("correct horse 9");
  QString secret_;
  std::unique_ptr<screens::test::ScreenHarness> harness_;
};

// Turns two-factor on through the UI with a code made from the secret read out of the QR image,
// checks that signing in then needs a code, and turns it off again.
TEST_F(AccountSheetsEndToEnd, TwoFactorOnWithTheCodeOfTheQrCodesSecretThenOffAgain) {
  using screens::TwoFactorSheet;
  auto* security = openSheet(new screens::SecuritySheet);
  // twoFactorEnabled stays empty until the status reply arrives.
  ASSERT_TRUE(waitFor([&] { return security->twoFactorEnabled().has_value(); }));
  EXPECT_EQ(security->twoFactorEnabled(), false);
  click(QStringLiteral("security_two_factor_row"));
  TwoFactorSheet* sheet = nullptr;
  // The security sheet opens this sheet itself, so it is found by object name instead of being
  // created here.
  ASSERT_TRUE(waitFor([&] { return (sheet = shown<TwoFactorSheet>(QStringLiteral("two_factor_sheet"))) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return settled(sheet); }));
  click(QStringLiteral("two_factor_idle_button"));
  // The stage changes only once the enrolment reply is in.
  ASSERT_TRUE(waitFor([&] { return sheet->stage() == TwoFactorSheet::Stage::enrolling; }));

  // What a phone reads off the screen: the address in the QR code.
  auto* qr = shown<screens::QrCodeView>(QStringLiteral("two_factor_qr_code"));
  ASSERT_NE(qr, nullptr);
  // The grabbed image must hold exactly one readable code.
  const std::vector<std::string> read = readQrCodes(qr->grab().toImage());
  ASSERT_EQ(read.size(), 1u);
  const QUrl address(QString::fromStdString(read[0]));
  EXPECT_EQ(address.scheme(), u"otpauth");
  const QString key = QUrlQuery(address).queryItemValue(QStringLiteral("secret"));
  ASSERT_FALSE(key.isEmpty());
  EXPECT_EQ(textOf(QStringLiteral("two_factor_secret")), key) << "the key shown for typing is the same";

  // The code is computed from the decoded key at the current real time, as an authenticator app
  // would.
  type(QStringLiteral("two_factor_code"), totpAt(base32Decode(key), QDateTime::currentSecsSinceEpoch()));
  click(QStringLiteral("two_factor_verify_button"));
  // On failure, the sheet's error text goes into the message.
  ASSERT_TRUE(waitFor([&] { return sheet->enabled(); })) << textOf(QStringLiteral("two_factor_error")).toStdString();
  ASSERT_NO_FATAL_FAILURE(close(sheet));
  // Closing the two-factor sheet makes the security sheet fetch the status again.
  ASSERT_TRUE(waitFor([&] { return security->twoFactorEnabled() == true; })) << "the security sheet asks again";
  EXPECT_TRUE(waitFor([&] { return shown(QStringLiteral("security_on_chip")) != nullptr; }));

  // Signing in now asks for the code.
  EXPECT_FALSE(failureOf(AuthService().login(email_, password_)).isEmpty());
  // The login repeated with a code succeeds, and its token becomes the app's token for the
  // requests that follow.
  AppState::instance().authToken =
      await(AuthService().login(email_, password_, totpAt(base32Decode(key), QDateTime::currentSecsSinceEpoch())));

  click(QStringLiteral("security_two_factor_row"));
  ASSERT_TRUE(waitFor([&] { return (sheet = shown<TwoFactorSheet>(QStringLiteral("two_factor_sheet"))) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return settled(sheet); }));
  click(QStringLiteral("two_factor_idle_button"));
  // With two-factor on, the idle button leads to the confirming stage, which asks for a code
  // before anything is disabled.
  ASSERT_TRUE(waitFor([&] { return sheet->stage() == TwoFactorSheet::Stage::confirming; }));
  type(QStringLiteral("two_factor_code"), totpAt(base32Decode(key), QDateTime::currentSecsSinceEpoch()));
  click(QStringLiteral("two_factor_disable_button"));
  ASSERT_TRUE(waitFor([&] { return !sheet->enabled(); })) << textOf(QStringLiteral("two_factor_error")).toStdString();
  EXPECT_FALSE(await(SecurityService().twoFactorStatus()));
  // A password-only login succeeds again.
  EXPECT_FALSE(await(AuthService().login(email_, password_)).isEmpty()) << "no code asked any more";
}

TEST_F(AccountSheetsEndToEnd, ChangedPasswordEndsTheSessionAndSignsInAfterwards) {
  // Set by the session-invalidated callback, which TearDown clears again.
  bool invalidated = false;
  SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    invalidated = true;
    co_return;
  });
  auto* sheet = openSheet(new screens::ChangePasswordSheet(std::make_shared<SecurityService>()));
  const QString renewed = QStringLiteral("battery staple 10");
  type(QStringLiteral("change_password_current"), password_);
  type(QStringLiteral("change_password_new"), renewed);
  type(QStringLiteral("change_password_confirm"), renewed);
  click(QStringLiteral("change_password_submit"));
  ASSERT_TRUE(waitFor([&] { return invalidated; })) << textOf(QStringLiteral("change_password_error")).toStdString();
  EXPECT_FALSE(AppState::instance().authToken.has_value());
  (void)sheet;

  EXPECT_FALSE(failureOf(AuthService().login(email_, password_)).isEmpty()) << "the old password is refused";
  EXPECT_FALSE(await(AuthService().login(email_, renewed)).isEmpty());
}

// Deletion runs submit, then the confirm dialog's action; success leaves the sign-in page as the
// only route.
TEST_F(AccountSheetsEndToEnd, DeletedAccountCannotSignInAgain) {
  openSheet(new screens::DeleteAccountSheet);
  type(QStringLiteral("delete_password_field"), password_);
  click(QStringLiteral("delete_submit"));
  click(QStringLiteral("delete_confirm_action"));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<screens::AuthPage*>(harness_->navigator()->top()) != nullptr; }))
      << textOf(QStringLiteral("delete_error")).toStdString();
  EXPECT_EQ(harness_->navigator()->depth(), 1);
  EXPECT_FALSE(AppState::instance().authToken.has_value());
  EXPECT_FALSE(failureOf(AuthService().login(email_, password_)).isEmpty());
}

TEST_F(AccountSheetsEndToEnd, ListsThisDeviceUnlinksItAndShowsTheMonthsLimitAfterwards) {
  // The one device verified in SetUp is the only one listed, and it is this one.
  auto* sheet = openSheet(new screens::DevicesSheet);
  ASSERT_TRUE(waitFor([&] { return !sheet->isLoading(); }));
  ASSERT_FALSE(sheet->loadError().has_value()) << sheet->loadError()->toStdString();
  EXPECT_FALSE(sheet->isUnlinked()) << "the listed device is this one";
  EXPECT_EQ(harness_->window()->findChildren<QWidget*>(QStringLiteral("device_row")).size(), 1);

  click(QStringLiteral("devices_unlink_button"));
  click(QStringLiteral("devices_unlink_dialog_confirm"));
  // The sheet reports the unlink only after the server has accepted it.
  ASSERT_TRUE(waitFor([&] { return sheet->isUnlinked(); })) << sheet->unlinkError().value_or(QString()).toStdString();
  EXPECT_TRUE(AppState::instance().currentDeviceUnlinked());
  // The server's own list no longer holds the device.
  EXPECT_TRUE(await(DeviceService(HTTPClient::shared(), std::make_shared<DeviceSecretService>(storage_)).fetchDevices())
                  .devices.empty());
  ASSERT_NO_FATAL_FAILURE(close(sheet));

  // Two more unlinks use up the month's three.
  DeviceService devices(HTTPClient::shared(), std::make_shared<DeviceSecretService>(storage_));
  // Each service unlink is preceded by a relink, which marks the device linked again.
  for (int i = 0; i < 2; ++i) {
    relink();
    await(devices.unlinkCurrentDevice());
  }
  relink();
  AppState::instance().setCurrentDeviceUnlinked(false);
  sheet = openSheet(new screens::DevicesSheet);
  ASSERT_TRUE(waitFor([&] { return !sheet->isLoading(); }));
  // The remaining count comes from the sheet's load.
  EXPECT_EQ(textOf(QStringLiteral("devices_unlinks_left")), u"0 unlinks left this month");
  EXPECT_FALSE(shown(QStringLiteral("devices_unlink_button"))->isEnabled()) << "none left: the button is off";
  // Past what the sheet knows (the list was loaded before another unlink), the service's 429 shows.
  await(devices.resetUnlinkCounter());
  // After the reset, each of the two unlinks below is followed by a relink, leaving one unlink, so
  // the sheet opened next loads with its button enabled.
  relink();
  for (int i = 0; i < 2; ++i) {
    await(devices.unlinkCurrentDevice());
    relink();
  }
  ASSERT_NO_FATAL_FAILURE(close(sheet));
  sheet = openSheet(new screens::DevicesSheet);
  ASSERT_TRUE(waitFor([&] { return !sheet->isLoading(); }));
  // The last unlink is used up after the sheet has loaded, so the sheet still offers a button that
  // the server now refuses.
  await(devices.unlinkCurrentDevice());
  relink();
  click(QStringLiteral("devices_unlink_button"));
  click(QStringLiteral("devices_unlink_dialog_confirm"));
  // The refusal arrives as the sheet's unlink error, not as a load error.
  ASSERT_TRUE(waitFor([&] { return sheet->unlinkError().has_value(); }));
  EXPECT_EQ(*sheet->unlinkError(),
            u"You've reached the device-unlink limit for this month. Please try again next month.");
  // A refused unlink leaves the sheet's state as it was.
  EXPECT_FALSE(sheet->isUnlinked());
}

}  // namespace
}  // namespace quenvex::app::test
