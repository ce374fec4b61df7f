#pragma once
// A window as the root builds it, for driving screens outside the program:
// navigator, snack-bar host and a message table, on whatever host and clock
// the caller installed. The screens' tests and the screenshot tool share it.
#include <chrono>
#include <memory>

#include <QWidget>

#include "services/clock.h"
#include "ui/navigator.h"
#include "ui/snack_bars.h"

namespace quenvex::screens::test {

class ScreenHarness {
 public:
  // The window is shown at `size`; `clock` is the installed manual clock.
  ScreenHarness(app::ManualClock& clock, QSize size = QSize(1000, 800));
  ~ScreenHarness();

  // Installs the table of `language` ("en", "es", "zh-Hans", "fa", "ru") on
  // the window, sets its direction and sends LanguageChange, as the root does.
  // False when there is no such table.
  bool setLanguage(const QString& language);

  // Pushes `page` as a page route and pumps.
  void open(QWidget* page);
  // Runs posted events and zero-time timers until none are left.
  static void pump();
  // Moves the manual clock on in frames (firing its timers and animation
  // ticks), pumping after each. When the manual clock is not the installed
  // one (a run on the real clock), runs the event loop for that long instead.
  void advance(std::chrono::milliseconds by);

  QWidget* window() const { return window_.get(); }
  ui::Navigator* navigator() const { return navigator_; }
  ui::SnackBars* snackBars() const { return snackBars_; }

 private:
  app::ManualClock& clock_;
  std::unique_ptr<QWidget> window_;
  ui::Navigator* navigator_;
  ui::SnackBars* snackBars_;
};

}  // namespace quenvex::screens::test
