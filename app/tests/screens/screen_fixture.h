#pragma once
// Common ground of the screens' tests: the services' fixture (fake host,
// manual clock, fresh state, captured log) plus a shown root window with its
// navigator, snack-bar host and a message table (English unless changed).
#include <memory>

#include "screen_harness.h"
#include "services_test_support.h"

namespace quenvex::screens::test {

class ScreenTest : public app::test::ServicesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the table of `language` ("en", "es", "zh-Hans", "fa", "ru") on
  // the window and sends it LanguageChange, as the root does.
  void setLanguage(const QString& language);
  // Pushes `page` as a page route and runs the event loop once.
  void open(QWidget* page) { harness->open(page); }
  // Runs posted events and zero-time timers until none are left.
  void pump() { ScreenHarness::pump(); }
  // Moves the manual clock on (firing its timers and animation ticks) and pumps.
  void advance(std::chrono::milliseconds by) { harness->advance(by); }

  // The widget of objectName `key` anywhere in the window, or null.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return window->findChild<T*>(key);
  }
  // The current top route's widget.
  QWidget* top() const { return navigator->top(); }

  std::unique_ptr<ScreenHarness> harness;
  QWidget* window = nullptr;
  ui::Navigator* navigator = nullptr;
  ui::SnackBars* snackBars = nullptr;
};

}  // namespace quenvex::screens::test
