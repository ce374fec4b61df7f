// The start screens with the keyboard alone: Tab reaches every action a
// pointer can take, in reading order and round again, each where it can be
// seen with its focus ring, in English and in Persian (right to left); Return
// and Space each activate the focused button or link.
#include <functional>
#include <memory>
#include <vector>

#include <QSignalSpy>

#include "auth_test_support.h"
#include "keyboard_walk.h"
#include "prefs/preferences.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/reset_password_page.h"
#include "screens/auth/two_factor_login_page.h"
#include "screens/intro/intro_page.h"
#include "screens/start/bad_connection_page.h"
#include "services/intro_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

class KeyboardTest;

// What one stop does when activated, checked after the key: armed before it.
using Effect = std::function<std::function<bool()>(KeyboardTest&)>;

struct Stop {
  QString name;  // as focusedStop() names it
  Effect effect;  // none for a field, which takes text rather than activation
};

struct ScreenCase {
  const char* name;
  std::function<void(KeyboardTest&)> open;
  std::vector<Stop> stops;
};

class KeyboardTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    previous_ = prefs::Preferences::defaultInstance();
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  }
  void TearDown() override {
    AuthScreenTest::TearDown();
    prefs::Preferences::setDefaultInstance(previous_);
  }

 public:
  // `page` alone on the navigator, settled.
  void fresh(QWidget* page) {
    ui::detach(navigator->pushAndRemoveAll(page), QStringLiteral("KeyboardTest"));
    advance(600ms);
  }
  void fresh(QWidget* under, QWidget* page) {
    fresh(under);
    ui::detach(navigator->push(page), QStringLiteral("KeyboardTest"));
    advance(600ms);
  }
  void tab(bool forward = true) {
    pressKey(forward ? Qt::Key_Tab : Qt::Key_Backtab);
    pump();
  }
  // Tabs until `stop` has the focus; false when it is never reached.
  bool tabTo(const QString& stop) {
    for (int i = 0; i < 40 && focusedStop() != stop; ++i) tab();
    return focusedStop() == stop;
  }
  QString walkFrom(int count) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
      seen << focusedStop();
      tab();
    }
    return seen.join(QStringLiteral(" | "));
  }

  int depth() const { return navigator->depth(); }
  QWidget* topRoute() const { return navigator->top(); }
  QWidget* root() const { return window; }
  ui::SnackBars* snacks() const { return snackBars; }
  void wait(std::chrono::milliseconds by) { advance(by); }

 private:
  std::shared_ptr<prefs::Preferences> previous_;
};

// The shown widget of `key` (a removed page lingers hidden until deleted).
template <typename T>
T* shownIn(QWidget* root, const char* key) {
  for (T* widget : root->findChildren<T*>(QString::fromLatin1(key))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// A button: it emits clicked.
Effect clicks(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    auto spy = std::make_shared<QSignalSpy>(shownIn<ui::Button>(test.root(), key),
                                            &QAbstractButton::clicked);
    return [spy] { return spy->count() == 1; };
  };
}
// Another route comes on top (a page or a sheet) or the top one goes.
Effect changesRoute() {
  return [](KeyboardTest& test) -> std::function<bool()> {
    QPointer<QWidget> before = test.topRoute();
    const int depth = test.depth();
    return [&test, before, depth] { return test.topRoute() != before || test.depth() != depth; };
  };
}
// The text of the widget `key` changes (a mode switch, an error line).
Effect changesText(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    auto* text = shownIn<ui::Text>(test.root(), key);
    const QString before = text ? text->text() : QString();
    const bool shown = text && text->isVisible();
    return [text, before, shown] { return text && (text->text() != before || text->isVisible() != shown); };
  };
}
// The widget `key` comes into view (an error box).
Effect shows(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    return [&test, key] { return shownIn<QWidget>(test.root(), key) != nullptr; };
  };
}
// A snack bar shows (the legal pages cannot open offscreen, so it says so).
Effect showsSnackBar() {
  return [](KeyboardTest& test) -> std::function<bool()> {
    return [&test] { return test.snacks()->currentText().has_value(); };
  };
}
// The password field shows what it hid.
Effect togglesObscured(const char* field) {
  return [field](KeyboardTest& test) -> std::function<bool()> {
    auto* input = shownIn<ui::TextField>(test.root(), field);
    const bool before = input->obscured();
    return [input, before] { return input->obscured() != before; };
  };
}

const Stop field(const char* key) { return {QString::fromLatin1(key), {}}; }

void openSignIn(KeyboardTest& test) { test.fresh(new AuthPage); }
std::vector<ScreenCase> screenCases() {
  return {
      {"introduction",
       [](KeyboardTest& test) { test.fresh(new IntroPage(std::make_shared<app::IntroService>())); },
       {{QStringLiteral("intro_skip"), clicks("intro_skip")},
        {QStringLiteral("intro_main_button"), clicks("intro_main_button")}}},
      {"sign-in",
       openSignIn,
       {field("auth_email_field"),
        field("auth_password_field"),
        {QStringLiteral("auth_password_field_suffix"), togglesObscured("auth_password_field")},
        {QStringLiteral("auth_forgot_password_link/Forgot password?"), shows("auth_error")},
        {QStringLiteral("auth_submit_button"), clicks("auth_submit_button")},
        {QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register"), changesText("auth_mode_switch")}}},
      {"registration",
       [](KeyboardTest& test) {
         auto* page = new AuthPage;
         test.fresh(page);
         ASSERT_TRUE(test.tabTo(QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register")));
         pressKey(Qt::Key_Return);
         test.wait(300ms);
         page->setFocus();
       },
       {field("auth_email_field"),
        field("auth_password_field"),
        {QStringLiteral("auth_password_field_suffix"), togglesObscured("auth_password_field")},
        field("auth_confirm_password_field"),
        {QStringLiteral("auth_confirm_password_field_suffix"), togglesObscured("auth_confirm_password_field")},
        {QStringLiteral("referral_code_link/Have a referral code? Add it"), changesRoute()},
        {QStringLiteral("auth_submit_button"), clicks("auth_submit_button")},
        {QStringLiteral("auth_legal_notice/Terms of Use"), showsSnackBar()},
        {QStringLiteral("auth_legal_notice/Privacy Policy"), showsSnackBar()},
        {QStringLiteral("auth_mode_switch/Already have an account? Sign in"), changesText("auth_mode_switch")}}},
      {"e-mail code",
       [](KeyboardTest& test) {
         test.fresh(new AuthPage, new EmailVerifyPage(QStringLiteral("a@b.c"), app::VerifyPurpose::registration, false));
         test.wait(61s);  // the resend link is offered after its countdown
       },
       {field("email_verify_code"),
        {QStringLiteral("email_verify_resend/Resend code"), changesText("email_verify_resend")},
        {QStringLiteral("email_verify_back/Back"), changesRoute()}}},
      {"new password",
       [](KeyboardTest& test) {
         test.fresh(new AuthPage, new ResetPasswordPage(QStringLiteral("a@b.c"), QStringLiteral("123456")));
       },
       {field("reset_new_password_field"),
        {QStringLiteral("reset_new_password_field_suffix"), togglesObscured("reset_new_password_field")},
        field("reset_confirm_password_field"),
        {QStringLiteral("reset_confirm_password_field_suffix"), togglesObscured("reset_confirm_password_field")},
        {QStringLiteral("reset_password_submit_button"), clicks("reset_password_submit_button")}}},
      {"two-factor sign-in",
       [](KeyboardTest& test) {
         test.fresh(new AuthPage, new TwoFactorLoginPage(QStringLiteral("a@b.c"), QStringLiteral("pw 12345")));
       },
       {{QStringLiteral("two_factor_back"), clicks("two_factor_back")},
        field("two_factor_code_field"),
        {QStringLiteral("two_factor_submit_button"), clicks("two_factor_submit_button")}}},
      {"referral code sheet",
       [](KeyboardTest& test) {
         auto* page = new AuthPage;
         test.fresh(page);
         ASSERT_TRUE(test.tabTo(QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register")));
         pressKey(Qt::Key_Return);
         test.wait(300ms);
         ASSERT_TRUE(test.tabTo(QStringLiteral("referral_code_link/Have a referral code? Add it")));
         pressKey(Qt::Key_Return);
         test.wait(600ms);
       },
       {field("referral_code_input"), {QStringLiteral("referral_code_done"), clicks("referral_code_done")}}},
      {"no connection",
       [](KeyboardTest& test) {
         test.fresh(new BadConnectionPage([]() -> QCoro::Task<void> { co_return; }));
       },
       {{QStringLiteral("bad_connection_retry"), clicks("bad_connection_retry")}}},
  };
}

TEST_F(KeyboardTest, TabReachesEveryActionInOrderAndRoundAgainWhereItCanBeSeen) {
  for (const char* language : {"en", "fa"}) {
    for (const ScreenCase& c : screenCases()) {
      SCOPED_TRACE(std::string(c.name) + " in " + language);
      setLanguage(QStringLiteral("en"));
      c.open(*this);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(tabTo(c.stops.front().name)) << "never reached " << c.stops.front().name.toStdString() << "; "
                                               << walkFrom(12).toStdString();
      // The names of the links are English: the walk in Persian follows the
      // same stops, so it is checked by widget once the language changed.
      if (QLatin1String(language) == QLatin1String("fa")) setLanguage(QStringLiteral("fa"));
      QStringList expected;
      QStringList walked;
      for (std::size_t i = 0; i <= c.stops.size(); ++i) {
        const QString want = c.stops[i % c.stops.size()].name;
        expected << want.section(QLatin1Char('/'), 0, 0);
        walked << focusedStop().section(QLatin1Char('/'), 0, 0);
        if (i < c.stops.size()) {
          SCOPED_TRACE(want.toStdString());
          if (QLatin1String(language) == QLatin1String("en")) {
            EXPECT_EQ(focusedStop(), want);
          }
          expectVisibleStop(window);
          tab();
        }
      }
      EXPECT_EQ(walked, expected);
      tab(false);
      EXPECT_EQ(focusedStop().section(QLatin1Char('/'), 0, 0),
                c.stops.back().name.section(QLatin1Char('/'), 0, 0))
          << "Shift+Tab goes back round";
    }
  }
}

TEST_F(KeyboardTest, ReturnAndSpaceActivateTheFocusedButtonOrLink) {
  for (const ScreenCase& c : screenCases()) {
    for (const Stop& stop : c.stops) {
      if (!stop.effect) continue;
      for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(std::string(c.name) + ": " + stop.name.toStdString() +
                     (key == Qt::Key_Return ? " with Return" : " with Space"));
        c.open(*this);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tabTo(stop.name)) << walkFrom(12).toStdString();
        const std::function<bool()> happened = stop.effect(*this);
        pressKey(key);
        advance(400ms);
        EXPECT_TRUE(happened());
      }
    }
  }
}

}  // namespace
}  // namespace quenvex::screens::test
