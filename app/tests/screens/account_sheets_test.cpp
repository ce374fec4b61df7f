// The account sheets through the real services on the fake host: each
// sheet's checks and error texts, what it sends, and where it leads.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>

#include "auth_test_support.h"
#include "keyboard_walk.h"
#include "qr_reader.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/account/change_password_sheet.h"
#include "screens/account/delete_account_sheet.h"
#include "screens/account/profile_sheet.h"
#include "screens/account/qr_code_view.h"
#include "screens/account/security_sheet.h"
#include "screens/account/two_factor_sheet.h"
#include "screens/auth/auth_page.h"
#include "prefs/preferences.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/auth_service.h"
#include "services/session_manager.h"
#include "ui/detach.h"
#include "ui/overlays.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

// Scripted reply to enroll-start, carrying the secret and the otpauth address that the sheet shows
// as text and as a QR code; the tests compare both with what is read off the screen or the
// clipboard.
const char* const kEnrolment =
    R"({"secret":"JBSWY3DPEHPK3PXP","otpauth_uri":"otpauth://totp/Quenvex:anna%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Quenvex"})";

// Builds a token of three dot-separated parts with the JSON payload in the middle,
// base64url-encoded without padding. The payload's sub is the address the profile sheet shows, and
// uuid u-1 keys the per-user preference that the deletion case checks.
QString tokenFor(const QString& email) {
  const QByteArray payload = QStringLiteral(R"({"sub":"%1","uuid":"u-1","exp":4102444800})")
                                 .arg(email)
                                 .toUtf8()
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("h.%1.s").arg(QString::fromLatin1(payload));
}

// Signed in through a token held both in AppState and in an in-memory secure storage made the
// default, on top of a plain home page.
class AccountSheetsTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    storage = std::make_shared<securestore::InMemorySecureStorage>();
    // Services that read and erase the token use this storage, so tokenStored can see sign-out and
    // deletion remove it; TearDown sets the default back to nullptr.
    securestore::SecureStorage::setDefaultInstance(storage);
    const QString token = tokenFor(QStringLiteral("anna@example.com"));
    app::AppState::instance().authToken = token;
    // The token is written before any sheet opens, so a case can check afterwards that its key is
    // gone.
    app::test::runVoid(storage->write(QString::fromLatin1(app::AuthService::kTokenKey), token));
    home = new QWidget;
    // Home is the only route, so a depth of 1 means every sheet has closed.
    open(home);
  }
  void TearDown() override {
    // The base teardown runs before the default storage is cleared.
    AuthScreenTest::TearDown();
    securestore::SecureStorage::setDefaultInstance(nullptr);
  }

  template <typename Sheet>
  Sheet* openSheet(Sheet* sheet) {
    ui::detach(ui::showSheet(top(), sheet));
    // 300 ms of the fake clock carries the sheet past its enter transition.
    advance(300ms);
    return sheet;
  }
  void typeInto(const char* key, const QString& text) {
    auto* field = shown<ui::TextField>(QString::fromLatin1(key));
    ASSERT_NE(field, nullptr) << key;
    type(field->input(), text);
  }
  QString errorOf(const char* key) const {
    auto* field = shown<ui::TextField>(QString::fromLatin1(key));
    // Empty both when the field is not shown and when it shows no error, so an expected empty
    // string covers either case.
    return field && field->errorText() ? *field->errorText() : QString();
  }
  QString shownText(const char* key) const {
    auto* text = shown<ui::Text>(QString::fromLatin1(key));
    return text ? text->text() : QString();
  }
  // Only the key's presence counts, not its value.
  bool tokenStored() const { return storage->items().count(QString::fromLatin1(app::AuthService::kTokenKey)) > 0; }

  std::shared_ptr<securestore::InMemorySecureStorage> storage;
  QWidget* home = nullptr;
};

// ---- Security ----

TEST_F(AccountSheetsTest, SecurityRowFollowsTheStatusAndIsInertWhileLoading) {
  // Holding the channel's requests keeps the status reply from ever arriving, so the sheet stays
  // loading for the whole case.
  host.hold(app::kVpnChannel, "httpRequest");
  auto* sheet = openSheet(new SecuritySheet);
  EXPECT_TRUE(sheet->loading());
  click(shown("security_two_factor_row"));
  advance(300ms);
  // The top route is still the security sheet's, so no two-factor sheet was pushed.
  EXPECT_EQ(top(), sheet->parentWidget()) << "the authenticator row does not react while loading";
  click(shown("security_change_password_row"));
  advance(300ms);
  // The password row does not wait for the status.
  EXPECT_NE(shown("change_password_sheet"), nullptr) << "the password row still opens its sheet";
}

TEST_F(AccountSheetsTest, SecurityStatusFailuresShowInTheBanner) {
  // A shown text of "" only requires that some message appears; status 0 stands for a host that
  // cannot be reached.
  const FailureCase cases[] = {
      {"server refusal", 403, R"({"error":"forbidden"})", ""},
      {"unreachable", 0, "", "Failed to load 2FA status."},
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.name);
    // One scripted failure is given for each attempt the client makes.
    for (int i = 0; i < (row.status == 0 ? 4 : 1); ++i) answer("/api/v1/auth/2fa/status", row);  // retried when unreachable
    auto* sheet = openSheet(new SecuritySheet);
    advance(10s);  // past the client's retries
    EXPECT_FALSE(sheet->loading());
    ASSERT_NE(shown("security_error_banner"), nullptr);
    if (!row.shown.isEmpty()) {
      EXPECT_EQ(shownText("security_error_text"), row.shown);
    }
    EXPECT_FALSE(shownText("security_error_text").isEmpty());
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

// The security sheet asks for the status on opening and again after the two-factor sheet closes;
// exactly two status requests prove both, and the second reply, scripted true, brings up the on
// chip.
TEST_F(AccountSheetsTest, EnablingInTheTwoFactorSheetShowsOnInTheSecuritySheetAfterItCloses) {
  script("/api/v1/auth/2fa/status", 200, R"({"enabled":false})");
  auto* security = openSheet(new SecuritySheet);
  EXPECT_EQ(security->twoFactorEnabled(), false);
  click(shown("security_two_factor_row"));
  advance(300ms);
  auto* twoFactor = shown<TwoFactorSheet>("two_factor_sheet");
  ASSERT_NE(twoFactor, nullptr);
  script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  click(shown("two_factor_idle_button"));
  typeInto("two_factor_code", QStringLiteral("123456"));
  click(shown("two_factor_verify_button"));
  EXPECT_TRUE(twoFactor->enabled());
  script("/api/v1/auth/2fa/status", 200, R"({"enabled":true})");
  ui::closeOverlay(twoFactor);
  advance(300ms);
  EXPECT_EQ(security->twoFactorEnabled(), true);
  EXPECT_NE(shown("security_on_chip"), nullptr);
  EXPECT_EQ(requestsTo("/api/v1/auth/2fa/status"), 2);
}

// Content that fits scrolls not: the texts are as tall as the width they get
// needs, not as tall as at the width of their widest word. Narrow, a row's
// subtitle wraps inside the card and the row grows to hold it.
TEST_F(AccountSheetsTest, SecuritySheetContentThatFitsHasNoScrollBar) {
  // At 400 wide the row's subtitle has to wrap; at both widths the content must fit without
  // scrolling.
  for (const int width : {900, 400}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    script("/api/v1/auth/2fa/status", 200, R"({"enabled":false})");
    auto* sheet = openSheet(new SecuritySheet);
    pump();
    QScrollArea* scroll = sheet->scrollArea();
    // Content no taller than the viewport leaves the scroll range at 0 and the bar hidden.
    EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    QWidget* row = shown("security_two_factor_row");
    ASSERT_NE(row, nullptr);
    // The start of the subtitle must be drawn unclipped inside the row.
    expectShownWhole(QStringLiteral("Off · protect"), row);
    const QRect card(row->parentWidget()->mapTo(sheet, QPoint(0, 0)), row->parentWidget()->size());
    // 24 px is the list's side inset.
    EXPECT_LE(card.right(), sheet->width() - 24) << "inside the list's insets";
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

// ---- Two-factor ----

// The status card takes the state's tint; the button the action's colour.
TEST_F(AccountSheetsTest, TheIdleButtonIsFilledWithItsActionsColour) {
  // Each state pairs with the fill of its idle button's action.
  const struct {
    bool enabled;
    QRgb fill;
  } cases[] = {{false, 0xFF6B63C8}, {true, 0xFFE8527C}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.enabled ? "on: Turn off" : "off: Set up authenticator");
    auto* sheet = openSheet(new TwoFactorSheet(row.enabled, std::make_shared<app::SecurityService>()));
    auto* button = shown<ui::Button>("two_factor_idle_button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->buttonStyle().fill.rgba(), row.fill);
    const QImage picture = button->grab().toImage();
    // A pixel near the left end at mid-height is sampled, away from the middle of the button, so
    // the colour as drawn is checked as well as the style.
    EXPECT_EQ(picture.pixelColor(picture.width() / 8, picture.height() / 2).rgba(), row.fill) << "as drawn";
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

TEST_F(AccountSheetsTest, TheQrCodeReadsBackAsTheEnrolmentAddress) {
  script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  auto* sheet = openSheet(new TwoFactorSheet(false, std::make_shared<app::SecurityService>()));
  click(shown("two_factor_idle_button"));
  ASSERT_EQ(sheet->stage(), TwoFactorSheet::Stage::enrolling);
  auto* qr = shown<QrCodeView>("two_factor_qr_code");
  ASSERT_NE(qr, nullptr);
  // The view is fixed at 220 by 220 pixels.
  EXPECT_EQ(qr->size(), QSize(220, 220));
  const QImage drawn = qr->grab().toImage();
  const auto found = app::test::readQrCodes(drawn);
  ASSERT_EQ(found.size(), 1u);
  // The address read back equals the one the enrolment reply carried.
  EXPECT_EQ(QString::fromStdString(found[0]), sheet->enrollment()->otpauthUri);
  // Black square modules on white, a quiet zone of 10 all round.
  const QImage image = qr->image();
  // For each i, rows 0 and 9, columns 0 and 219, and row 210 must be white: 10 px of white on
  // every side of the 200 px of modules.
  for (int i = 0; i < 220; ++i) {
    for (const QPoint p : {QPoint(i, 0), QPoint(i, 9), QPoint(0, i), QPoint(219, i), QPoint(i, 210)}) {
      ASSERT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    }
  }
  // (10, 10) is the first pixel inside the quiet zone, so it must be a dark module.
  EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0)) << "the finder pattern's corner";
  EXPECT_EQ(shownText("two_factor_secret"), u"JBFHX9CSUMMI2IFV");

  // Cleared first, so the text found afterwards can only have come from the chip.
  QGuiApplication::clipboard()->clear();
  click(shown("two_factor_secret_chip"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"JBFHX9CSUMMI2IFV");
  EXPECT_EQ(snackBars->currentText(), u"Secret copied to clipboard.");
  advance(2100ms);
  EXPECT_FALSE(snackBars->currentText().has_value()) << "shown for 2 seconds";
}

TEST_F(AccountSheetsTest, TwoFactorCodesAreCheckedBeforeAnythingIsSent) {
  script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  auto* sheet = openSheet(new TwoFactorSheet(false, std::make_shared<app::SecurityService>()));
  click(shown("two_factor_idle_button"));
  typeInto("two_factor_code", QStringLiteral("12a3b45"));
  // "12a3b45" loses its two letters and becomes "12345".
  EXPECT_EQ(shown<ui::TextField>("two_factor_code")->text(), u"12345") << "letters cannot be typed";
  click(shown("two_factor_verify_button"));
  // Five digits are refused inside the sheet, before any request is made.
  EXPECT_EQ(shownText("two_factor_error"), u"Enter the 6-digit code from your app.");
  EXPECT_EQ(requestsTo("/api/v1/auth/2fa/enroll-verify"), 0);

  script("/api/v1/auth/2fa/enroll-verify", 400, R"({"error":"totp_invalid"})");
  // "6" is appended to the "12345" still in the field, making "123456".
  typeInto("two_factor_code", QStringLiteral("6"));
  click(shown("two_factor_verify_button"));
  // The scripted 400 keeps the sheet enrolling.
  EXPECT_EQ(sheet->stage(), TwoFactorSheet::Stage::enrolling) << "a rejected code keeps the QR code and key";
  EXPECT_NE(shown("two_factor_qr_code"), nullptr);
  EXPECT_FALSE(shownText("two_factor_error").isEmpty());
  EXPECT_EQ(shown<ui::TextField>("two_factor_code")->text(), u"123456");

  // With the one scripted refusal used up, the same code is sent again and accepted.
  click(shown("two_factor_verify_button"));
  EXPECT_TRUE(sheet->enabled());
  EXPECT_EQ(sheet->stage(), TwoFactorSheet::Stage::idle);
  // The code field goes away with the enrolling panel.
  EXPECT_EQ(shown<ui::TextField>("two_factor_code"), nullptr);
  EXPECT_EQ(shownText("two_factor_status_line"), u"Authenticator: On");
  EXPECT_EQ(snackBars->currentText(), u"Two-factor authentication enabled.");
  advance(3900ms);
  EXPECT_TRUE(snackBars->currentText().has_value()) << "shown for 4 seconds";
}

TEST_F(AccountSheetsTest, TurningOffAsksForACodeFirst) {
  auto* sheet = openSheet(new TwoFactorSheet(true, std::make_shared<app::SecurityService>()));
  EXPECT_EQ(shownText("two_factor_status_line"), u"Authenticator: On");
  click(shown("two_factor_idle_button"));
  EXPECT_EQ(sheet->stage(), TwoFactorSheet::Stage::confirming);
  EXPECT_EQ(requestsTo("/api/v1/auth/2fa/disable"), 0) << "switching panels sends nothing";
  // The confirming panel starts with an empty field.
  EXPECT_TRUE(shown<ui::TextField>("two_factor_code")->text().isEmpty());

  // Five digits fail again before anything is sent.
  typeInto("two_factor_code", QStringLiteral("12345"));
  click(shown("two_factor_disable_button"));
  EXPECT_EQ(shownText("two_factor_error"), u"Enter the 6-digit code from your app.");
  EXPECT_EQ(requestsTo("/api/v1/auth/2fa/disable"), 0);

  failTransport("/api/v1/auth/2fa/disable");
  // Appending "6" makes "123456"; the transport failure gives the sheet's own message and keeps
  // the confirming stage.
  typeInto("two_factor_code", QStringLiteral("6"));
  click(shown("two_factor_disable_button"));
  EXPECT_EQ(shownText("two_factor_error"), u"Disable failed.");
  EXPECT_EQ(sheet->stage(), TwoFactorSheet::Stage::confirming);

  // The next attempt goes through and turns two-factor off.
  click(shown("two_factor_disable_button"));
  EXPECT_FALSE(sheet->enabled());
  EXPECT_EQ(shownText("two_factor_status_line"), u"Authenticator: Off");
  EXPECT_EQ(snackBars->currentText(), u"Two-factor authentication disabled.");
}

// The pump lets the focus change be processed before the next stop is read.
void tab() {
  pressKey(Qt::Key_Tab);
  ScreenHarness::pump();
}

// The stops Tab reaches in `sheet`, from its top round to the first again.
QString tabWalk(QWidget* sheet) {
  // Starting from the sheet itself, up to 12 Tabs list each stop once: the walk ends as soon as
  // focus returns to the first stop recorded, so the four-stop enrolling panel takes five Tabs.
  // The limit ends a walk whose focus never comes back.
  sheet->setFocus(Qt::OtherFocusReason);
  QStringList seen;
  for (int i = 0; i < 12; ++i) {
    tab();
    if (!seen.isEmpty() && focusedStop() == seen.front()) break;
    seen << focusedStop();
  }
  return seen.join(QStringLiteral(" | "));
}

// Tabs from the top of `sheet` until `stop` has the focus.
bool tabTo(QWidget* sheet, const QString& stop) {
  // Same start as tabWalk, giving up after 12 Tabs.
  sheet->setFocus(Qt::OtherFocusReason);
  for (int i = 0; i < 12 && focusedStop() != stop; ++i) tab();
  return focusedStop() == stop;
}

// By keyboard alone: Tab reaches the key chip and Return or Space copies the
// secret, and in both panels the code comes before the button that sends it,
// however often the one field has moved between them.
TEST_F(AccountSheetsTest, TheTwoFactorSheetWalksByKeyboardInReadingOrder) {
  // The scroll area comes first, then the chip, the code, and the button that sends it.
  const QString enrolWalk =
      QStringLiteral("sheet_scroll | two_factor_secret_chip | two_factor_code | two_factor_verify_button");
  const QString confirmWalk = QStringLiteral("sheet_scroll | two_factor_code | two_factor_disable_button");
  script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  auto* sheet = openSheet(new TwoFactorSheet(false, std::make_shared<app::SecurityService>()));
  click(shown("two_factor_idle_button"));
  ASSERT_EQ(sheet->stage(), TwoFactorSheet::Stage::enrolling);
  EXPECT_EQ(tabWalk(sheet), enrolWalk);
  // Either key on the focused chip copies the secret and shows the copy notice.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
    ASSERT_TRUE(tabTo(sheet, QStringLiteral("two_factor_secret_chip"))) << focusedStop().toStdString();
    QGuiApplication::clipboard()->clear();
    pressKey(key);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"JBFHX9CSUMMI2IFV");
    EXPECT_EQ(snackBars->currentText(), u"Secret copied to clipboard.");
    advance(2100ms);
  }

  // On, then the confirmation panel, then off and enrolling again.
  typeInto("two_factor_code", QStringLiteral("123456"));
  click(shown("two_factor_verify_button"));
  ASSERT_TRUE(sheet->enabled());
  click(shown("two_factor_idle_button"));
  ASSERT_EQ(sheet->stage(), TwoFactorSheet::Stage::confirming);
  EXPECT_EQ(tabWalk(sheet), confirmWalk);
  typeInto("two_factor_code", QStringLiteral("123456"));
  click(shown("two_factor_disable_button"));
  ASSERT_FALSE(sheet->enabled());
  // After disabling, enrolling starts again from a fresh enroll-start reply.
  script("/api/v1/auth/2fa/enroll-start", 200, kEnrolment);
  click(shown("two_factor_idle_button"));
  ASSERT_EQ(sheet->stage(), TwoFactorSheet::Stage::enrolling);
  EXPECT_EQ(tabWalk(sheet), enrolWalk);
  ui::closeOverlay(sheet);
  advance(300ms);

  // A sheet opened with two-factor on: the confirmation panel first.
  auto* on = openSheet(new TwoFactorSheet(true, std::make_shared<app::SecurityService>()));
  click(shown("two_factor_idle_button"));
  ASSERT_EQ(on->stage(), TwoFactorSheet::Stage::confirming);
  EXPECT_EQ(tabWalk(on), confirmWalk);
}

TEST_F(AccountSheetsTest, ATwoFactorAnswerAfterTheSheetClosedTouchesNothing) {
  // The held enroll-start request stays unanswered until after the sheet has closed.
  host.hold(app::kVpnChannel, "httpRequest");
  auto* sheet = openSheet(new TwoFactorSheet(false, std::make_shared<app::SecurityService>()));
  click(shown("two_factor_idle_button"));
  // The sheet is busy while its request is out.
  EXPECT_TRUE(sheet->busy());
  ui::closeOverlay(sheet);
  advance(300ms);
  host.release(app::kVpnChannel, "httpRequest");
  advance(300ms);
  // The late reply neither opens anything nor shows a snack bar.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_FALSE(snackBars->currentText().has_value());
}

// ---- Change password ----

TEST_F(AccountSheetsTest, ChangePasswordValidatesEachFieldBeforeSending) {
  struct Case {
    const char* name;
    QString current, fresh, confirm;
    QString currentError, newError, confirmError;
  };
  // Empty current gives Required; under 8 characters, or the same as current, fails the new field;
  // the confirmation is compared case-sensitively, and an empty confirmation of an empty new
  // password raises nothing on its own field.
  const Case cases[] = {
      {"all empty", "", "", "", "Required", "At least 8 characters", ""},
      {"seven characters", "old pass", "1234567", "1234567", "", "At least 8 characters", ""},
      {"same as current", "password1", "password1", "password1", "", "Must differ from current password", ""},
      {"confirmation differs in case", "old pass", "Password1", "password1", "", "", "Passwords do not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* sheet = openSheet(new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
    typeInto("change_password_current", c.current);
    typeInto("change_password_new", c.fresh);
    typeInto("change_password_confirm", c.confirm);
    click(shown("change_password_submit"));
    EXPECT_EQ(errorOf("change_password_current"), c.currentError);
    EXPECT_EQ(errorOf("change_password_new"), c.newError);
    EXPECT_EQ(errorOf("change_password_confirm"), c.confirmError);
    // Every row fails before any request is made.
    EXPECT_EQ(requestsTo("/api/v1/auth/change-password"), 0);
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

TEST_F(AccountSheetsTest, ChangePasswordSendsAsTypedAndEndsTheSession) {
  bool invalidated = false;
  app::SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    invalidated = true;
    co_return;
  });
  // A 401 refusal, then a transport failure, then a third, unscripted try that succeeds.
  script("/api/v1/auth/change-password", 401, R"({"error":"invalid_credentials"})");
  auto* sheet = openSheet(new ChangePasswordSheet(std::make_shared<app::SecurityService>()));
  typeInto("change_password_current", QStringLiteral(" old pass "));
  typeInto("change_password_new", QStringLiteral("exactly8"));
  typeInto("change_password_confirm", QStringLiteral("exactly8"));
  click(shown("change_password_submit"));
  // The refusal leaves the sheet idle and open.
  EXPECT_FALSE(sheet->busy());
  EXPECT_FALSE(shownText("change_password_error").isEmpty()) << "the refusal shows; the sheet stays";
  EXPECT_FALSE(invalidated);

  failTransport("/api/v1/auth/change-password");
  click(shown("change_password_submit"));
  EXPECT_EQ(shownText("change_password_error"), u"Failed to update password. Please try again.");

  click(shown("change_password_submit"));
  advance(300ms);
  EXPECT_EQ(navigator->depth(), 1) << "the sheet closed";
  EXPECT_TRUE(invalidated);
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
  // Three tries reached the server, and the last body is the one from the successful try.
  ASSERT_EQ(requestsTo("/api/v1/auth/change-password"), 3);
  const auto sent = QJsonDocument::fromJson(authRequests().back().body).object();
  EXPECT_EQ(sent.value(QStringLiteral("old_password")).toString(), u" old pass ") << "nothing trimmed";
  EXPECT_EQ(sent.value(QStringLiteral("new_password")).toString(), u"exactly8");
}

// ---- Delete account ----

TEST_F(AccountSheetsTest, DeletionAsksForThePasswordAndAConfirmation) {
  openSheet(new DeleteAccountSheet);
  // Without a password there is an inline error and no confirmation dialog.
  click(shown("delete_submit"));
  EXPECT_EQ(shownText("delete_error"), u"Enter your password to confirm.");
  EXPECT_EQ(shown("delete_confirm_dialog"), nullptr) << "no dialog without a password";

  // A single space counts as a password.
  typeInto("delete_password_field", QStringLiteral(" "));
  click(shown("delete_submit"));
  // 200 ms lets the dialog appear.
  advance(200ms);
  auto* dialog = shown("delete_confirm_dialog");
  ASSERT_NE(dialog, nullptr) << "a blank is a password";
  QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(5, 5));  // on the barrier, outside the dialog
  advance(300ms);
  EXPECT_EQ(shown("delete_confirm_dialog"), nullptr);
  click(shown("delete_submit"));
  advance(200ms);
  // Cancel also closes the dialog without sending anything.
  click(shown("delete_confirm_cancel"));
  advance(300ms);
  EXPECT_EQ(requestsTo("/api/v1/auth/delete-account"), 0);
  // Nothing was sent, so the token stays.
  EXPECT_TRUE(tokenStored());
}

TEST_F(AccountSheetsTest, DeletionFailuresKeepTheSheetAndSuccessLeadsToSignIn) {
  openSheet(new DeleteAccountSheet);
  typeInto("delete_password_field", QStringLiteral("pw"));
  // Submit, wait for the dialog, confirm, then wait for its transition and the reply.
  const auto confirmDeletion = [&] {
    click(shown("delete_submit"));
    advance(200ms);
    click(shown("delete_confirm_action"));
    advance(300ms);
  };
  script("/api/v1/auth/delete-account", 401, R"({"error":"invalid_credentials"})");
  confirmDeletion();
  // The 401 leaves an error and keeps the submit button usable for another try.
  EXPECT_FALSE(shownText("delete_error").isEmpty());
  EXPECT_TRUE(shown("delete_submit")->isEnabled());
  failTransport("/api/v1/auth/delete-account");
  confirmDeletion();
  EXPECT_EQ(shownText("delete_error"), u"Failed to delete account. Please try again.");

  // The user's cached model level goes with the account; another user's stays.
  auto preferences = std::make_shared<prefs::InMemoryPreferences>();
  prefs::Preferences::setDefaultInstance(preferences);
  // u-1 is the uuid in tokenFor's payload, so this key belongs to the signed-in user; u-2 belongs
  // to someone else.
  preferences->set(QStringLiteral("ai_model_level:u-1"), QStringLiteral("advanced"));
  preferences->set(QStringLiteral("ai_model_level:u-2"), QStringLiteral("standard"));
  app::AppState::instance().deviceSecret = QStringLiteral("device.secret");
  confirmDeletion();
  EXPECT_FALSE(preferences->getString(QStringLiteral("ai_model_level:u-1")).has_value());
  EXPECT_EQ(preferences->getString(QStringLiteral("ai_model_level:u-2")), u"standard");
  // The default preferences are reset before the remaining checks.
  prefs::Preferences::setDefaultInstance(nullptr);
  // Success replaces the stack with the sign-in page and clears the token from both AppState and
  // storage.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<AuthPage*>(top()), nullptr) << "sign-in is the only route";
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
  EXPECT_FALSE(tokenStored());
}

TEST_F(AccountSheetsTest, ADeletionTheServerMadeEndsTheSessionThoughTheSheetClosedFirst) {
  auto* sheet = openSheet(new DeleteAccountSheet);
  typeInto("delete_password_field", QStringLiteral("pw"));
  click(shown("delete_submit"));
  advance(200ms);
  // Held, the deletion request is still out when the sheet closes.
  host.hold(app::kVpnChannel, "httpRequest");
  click(shown("delete_confirm_action"));
  advance(300ms);
  ASSERT_TRUE(sheet->busy());
  ui::closeOverlay(sheet);
  advance(300ms);
  // Once released, the server's success still ends the session and leads to sign-in.
  host.release(app::kVpnChannel, "httpRequest");
  advance(300ms);
  EXPECT_EQ(requestsTo("/api/v1/auth/delete-account"), 1);
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
  EXPECT_FALSE(tokenStored()) << "the token of a deleted account";
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<AuthPage*>(top()), nullptr) << "sign-in is the only route";
}

// ---- Profile ----

TEST_F(AccountSheetsTest, ProfileShowsTheTokensNameAndTweaksOnlyForATestAccount) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool tweaks;
  };
  // Name and address come from the token; only a successful me reply with is_test_user true shows
  // the tweaks row, and a 500 hides it.
  const Case cases[] = {
      {"test account", 200, R"({"email":"anna@example.com","is_test_user":true})", true},
      {"ordinary account", 200, R"({"email":"anna@example.com","is_test_user":false})", false},
      {"record fails", 500, R"({"error":"server_error"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script("/api/v1/auth/me", c.status, c.body);
    auto* sheet = openSheet(new ProfileSheet);
    EXPECT_EQ(shownText("profile_name"), u"Anna");
    EXPECT_EQ(shownText("profile_email"), u"anna@example.com");
    EXPECT_EQ(sheet->testAccount(), c.tweaks);
    EXPECT_EQ(shown("profile_tweaks_row") != nullptr, c.tweaks);
    ui::closeOverlay(sheet);
    advance(300ms);
  }
  // A sub without an at sign is shown whole as the name, with its first letter in upper case.
  app::AppState::instance().authToken = tokenFor(QStringLiteral("no-at-sign"));
  auto* sheet = openSheet(new ProfileSheet);
  EXPECT_EQ(shownText("profile_name"), u"No-at-sign");
  ui::closeOverlay(sheet);
  advance(300ms);
  // Without a token the name falls back to "Account" and the address line is empty.
  app::AppState::instance().authToken.reset();
  openSheet(new ProfileSheet);
  EXPECT_EQ(shownText("profile_name"), u"Account");
  EXPECT_EQ(shownText("profile_email"), u"");
}

// A long address breaks inside the list's insets and shows to its end, the
// name above it too.
TEST_F(AccountSheetsTest, ProfileShowsALongAddressWhole) {
  const QString address = wideAddress();
  app::AppState::instance().authToken = tokenFor(address);
  // Both widths are tried, the narrow one first.
  for (const int width : {400, 900}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    auto* sheet = openSheet(new ProfileSheet);
    pump();
    // The sheet's list holds the texts that must show whole.
    QWidget* list = sheet->findChild<QWidget*>(QStringLiteral("sheet_list"));
    expectShownWhole(address, list);
    expectShownWhole(QStringLiteral("Mmmmm"), list);
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

TEST_F(AccountSheetsTest, ProfileRowsActOnlyOnTopAndSignOutLeadsToSignIn) {
  script("/api/v1/auth/2fa/status", 200, R"({"enabled":false})");
  openSheet(new ProfileSheet);
  click(shown("profile_security_row"));
  advance(300ms);
  ASSERT_NE(shown("security_sheet"), nullptr);
  const int depth = navigator->depth();
  // find reaches the row on the profile sheet under the security sheet; a click on it leaves the
  // depth as it was.
  click(find<QWidget>("profile_delete_account"));
  advance(300ms);
  EXPECT_EQ(navigator->depth(), depth) << "covered, the profile sheet takes no taps";
  ui::closeOverlay(shown("security_sheet"));
  advance(300ms);

  // Sign-out clears the token from AppState and storage and leaves the sign-in page as the only
  // route.
  click(shown("profile_sign_out"));
  advance(300ms);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<AuthPage*>(top()), nullptr);
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
  EXPECT_FALSE(tokenStored());
}

}  // namespace
}  // namespace quenvex::screens::test
