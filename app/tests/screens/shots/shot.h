#pragma once
// One screenshot: a screen in one state, built on the fakes and driven to
// that state the way a user (or the service) would bring it about.
#include <functional>
#include <vector>

#include <QString>
#include <QTest>

#include "fake_host.h"
#include "screen_harness.h"

namespace quenvex::screens::shots {

struct ShotContext {
  app::test::FakeHost& host;
  app::ManualClock& clock;
  test::ScreenHarness& harness;

  QWidget* window() const { return harness.window(); }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return harness.window()->findChild<T*>(key);
  }
};

struct Shot {
  QString screen;  // e.g. "auth_page"
  QString state;   // e.g. "register-error"
  std::function<void(ShotContext&)> run;
};

// Every group adds its shots here (see shots_*.cpp).
std::vector<Shot>& registry();

struct Register {
  Register(std::vector<Shot> shots);
};

}  // namespace quenvex::screens::shots
