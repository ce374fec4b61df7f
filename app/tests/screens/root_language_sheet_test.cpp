// The language chosen in the language sheet, opened from the profile sheet
// inside the application's root: the whole window follows at once, Persian
// mirrored, with the sheets underneath kept and retranslated in place.
#include <gtest/gtest.h>

#include <QTest>

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "lock_test_support.h"
#include "main/quenvex_app.h"
#include "prefs/preferences.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/account/profile_sheet.h"
#include "services/app_locale_controller.h"
#include "services/app_state.h"
#include "services_test_support.h"
#include "ui/detach.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/style.h"

namespace quenvex::app::test {
namespace {

using namespace std::chrono_literals;

// Preferences are kept so a test can read the stored locale. Every host HTTP request answers 200
// with an empty object, and a signed-in token is set before the root is built, with no desktop
// preferences and a plain widget as home.
class RootLanguageTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences_);
    host.answer(kVpnChannel, "httpRequest", engine::MethodSuccess{envelope(200, "{}")});
    AppState::instance().authToken = screens::test::sessionToken(4102444800, QStringLiteral("anna@example.com"));
    root_ = std::make_unique<QuenvexApp>(controller_, nullptr, [] { return new QWidget; });
    root_->resize(900, 720);
    root_->show();
    settle(100ms);
  }
  void TearDown() override {
    root_.reset();
    settle(0ms);
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    ServicesTest::TearDown();
  }
  // The clock moves on in frames (the sheets' transitions), events run.
  void settle(std::chrono::milliseconds by) {
    // The bound is inclusive, so settle(400ms) runs 26 frames (416ms) and settle(0ms) still runs
    // one frame.
    for (auto passed = 0ms; passed <= by; passed += 16ms) {
      clock.advance(16ms);
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    // Returns the first visible widget of that name, or null if none is visible, so a hidden
    // widget of the same name is never chosen.
    for (T* widget : root_->findChildren<T*>(key)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(const QString& key) {
    QWidget* widget = shown(key);
    ASSERT_NE(widget, nullptr) << key.toStdString();
    // Clicks the widget's centre, then gives the sheet transitions 400ms to finish before the test
    // looks again.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle(400ms);
  }

  std::shared_ptr<prefs::InMemoryPreferences> preferences_ = std::make_shared<prefs::InMemoryPreferences>();
  AppLocaleController controller_;
  std::unique_ptr<QuenvexApp> root_;
};

TEST_F(RootLanguageTest, ChoosingPersianTurnsTheWholeWindowRightToLeftAtOnce) {
  auto* profile = new screens::ProfileSheet;
  ui::detach(ui::showSheet(root_->navigator()->top(), profile));
  settle(400ms);
  auto* languageRow = shown<screens::MenuRow>(QStringLiteral("profile_language_row"));
  ASSERT_NE(languageRow, nullptr);
  const auto detail = [&] { return languageRow->findChild<ui::Text*>(QStringLiteral("menu_row_detail")); };
  ASSERT_NE(detail(), nullptr);
  // Before any choice, the row's detail reads "Automatic", and the window is left-to-right.
  EXPECT_EQ(detail()->text(), u"Automatic");
  EXPECT_EQ(root_->layoutDirection(), Qt::LeftToRight);

  click(QStringLiteral("profile_language_row"));
  ASSERT_NE(shown(QStringLiteral("language_sheet")), nullptr);
  click(QStringLiteral("language_fa"));

  // Choosing Persian closes the chooser, stores "fa" under app_locale, and mirrors the profile
  // sheet beneath it without rebuilding it.
  EXPECT_EQ(shown(QStringLiteral("language_sheet")), nullptr) << "the chooser closed";
  EXPECT_EQ(preferences_->getString(QStringLiteral("app_locale")), u"fa");
  EXPECT_EQ(root_->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(profile->layoutDirection(), Qt::RightToLeft) << "the sheet underneath follows";
  EXPECT_EQ(l10n(profile)->canonicalLocale, "fa");
  EXPECT_TRUE(profile->isVisible()) << "kept, not rebuilt";
  EXPECT_EQ(detail()->text(), u"فارسی");
  EXPECT_EQ(languageRow->findChild<ui::Text*>(QStringLiteral("menu_row_title"))->text(), l10n(profile)->language());
  // The mirrored row: its icon tile at the right, its chevron at the left.
  EXPECT_GT(languageRow->findChild<QWidget*>(QStringLiteral("menu_row_tile"))->x(), languageRow->width() / 2);

  click(QStringLiteral("profile_language_row"));
  // Mirrored, the heading keeps its inset of 4 on the reading-start side.
  QWidget* sheet = shown(QStringLiteral("language_sheet"));
  QWidget* heading = shown(QStringLiteral("language_heading"));
  ASSERT_TRUE(sheet && heading);
  const QRect placed(heading->mapTo(sheet, QPoint(0, 0)), heading->size());
  // Measured from the right edge, the heading sits 24 in: the sheet's 20 plus its own inset of 4.
  // On the left it sits at the sheet's plain 20.
  EXPECT_EQ(sheet->width() - 1 - placed.right(), 20 + 4);
  EXPECT_EQ(placed.left(), 20);
  click(QStringLiteral("language_automatic"));
  // Choosing automatic removes the stored key rather than storing a value.
  EXPECT_FALSE(preferences_->get(QStringLiteral("app_locale")).has_value()) << "following the system again";
  EXPECT_EQ(root_->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(detail()->text(), l10n(profile)->automatic());
}

}  // namespace
}  // namespace quenvex::app::test
