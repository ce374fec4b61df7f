// A table installed on the application or a window is found from the widgets inside.

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_scope.h"
#include "l10n/app_locale_scope.h"
#include "services/app_locale_controller.h"
#include "l10n/l10n.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace quenvex {
namespace {

class Scope : public testing::Test {
 protected:
  // A single QApplication serves the whole suite, because widgets cannot be created without one.
  static void SetUpTestSuite() {
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "l10n_scope_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  // The application's table is cleared after each test, so an installation from one test cannot
  // reach the next.
  void TearDown() override { AppLocalizationsScope::install(app, nullptr); }

  static inline QApplication* app = nullptr;
};

TEST_F(Scope, NothingInstalledGivesNullAndL10nFallsBackToEnglish) {
  QWidget window;
  auto* label = new QLabel(&window);
  EXPECT_EQ(AppLocalizations::of(label), nullptr);
  EXPECT_EQ(l10n(label)->canonicalLocale, u"en");
  EXPECT_EQ(l10n(label)->cancel(), u"Cancel");
}

// The application's table reaches a label two parents deep, and it is also what of(nullptr)
// returns.
TEST_F(Scope, ApplicationTableReachesEveryWidget) {
  const std::shared_ptr<const AppLocalizations> ru = std::make_shared<AppLocalizationsRu>();
  AppLocalizationsScope::install(app, ru);

  QWidget window;
  auto* inner = new QWidget(&window);
  auto* label = new QLabel(inner);
  EXPECT_EQ(AppLocalizations::of(label), ru);
  EXPECT_EQ(AppLocalizations::of(nullptr), ru);
  EXPECT_EQ(l10n(label)->cancel(), u"Отмена");
}

// The lookup walks up from the widget, and the first installation found wins. The window's table
// hides the application's, while a separate window still sees the application's table.
TEST_F(Scope, NearestInstallationWins) {
  const std::shared_ptr<const AppLocalizations> es = std::make_shared<AppLocalizationsEs>();
  const std::shared_ptr<const AppLocalizations> zh = std::make_shared<AppLocalizationsZhHans>();
  AppLocalizationsScope::install(app, es);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel;
  layout->addWidget(label);  // reparented to the window by the layout
  AppLocalizationsScope::install(&window, zh);
  QWidget otherWindow;

  EXPECT_EQ(AppLocalizations::of(label), zh);
  EXPECT_EQ(AppLocalizations::of(&window), zh);
  EXPECT_EQ(AppLocalizations::of(&otherWindow), es);

  // A dialog parented to the window sits inside its tree.
  QDialog dialog(&window);
  EXPECT_EQ(AppLocalizations::of(&dialog), zh);

  // Removing the window's table uncovers the application's.
  AppLocalizationsScope::install(&window, nullptr);
  EXPECT_EQ(AppLocalizations::of(label), es);
}

// install holds a shared owner of the table. The weak_ptr expires only when nullptr replaces the
// table, because no other owner is left.
TEST_F(Scope, TheHostKeepsTheTableAlive) {
  QWidget window;
  std::weak_ptr<const AppLocalizations> watch;
  {
    auto fa = std::make_shared<AppLocalizationsFa>();
    watch = fa;
    AppLocalizationsScope::install(&window, std::move(fa));
  }
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(l10n(&window)->canonicalLocale, u"fa");
  AppLocalizationsScope::install(&window, nullptr);
  EXPECT_TRUE(watch.expired());
}

// AppLocaleScope::of returns a reference, never null. With nothing installed, every widget and
// nullptr get the single fallback controller. Installing nullptr brings the fallback back.
TEST_F(Scope, FindsTheNearestLocaleControllerElseTheOneFallback) {
  QWidget window;
  auto* label = new QLabel(&window);
  app::AppLocaleController& fallback = AppLocaleScope::of(label);
  EXPECT_EQ(&fallback, &AppLocaleScope::of(nullptr));
  EXPECT_EQ(&fallback, &app::AppLocaleController::fallback());

  app::AppLocaleController controller;
  AppLocaleScope::install(&window, &controller);
  EXPECT_EQ(&AppLocaleScope::of(label), &controller);
  AppLocaleScope::install(&window, nullptr);
  EXPECT_EQ(&AppLocaleScope::of(label), &fallback);
}

}  // namespace
}  // namespace quenvex
