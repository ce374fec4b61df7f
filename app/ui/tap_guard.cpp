#include "ui/tap_guard.h"

#include <QPointer>

#include "ui/navigator.h"

namespace quenvex::ui {

bool isTopRoute(const QWidget* widget) {
  Navigator* navigator = Navigator::of(widget);
  if (!navigator) return true;
  QWidget* route = navigator->routeOf(widget);
  return !route || navigator->isCurrent(route);
}

std::function<void()> guarded(QWidget* widget, std::function<void()> callback) {
  return [target = QPointer<QWidget>(widget), callback = std::move(callback)] {
    if (target && isTopRoute(target)) callback();
  };
}

}  // namespace quenvex::ui
