#pragma once
// The application's one route observer: the root hands it to its navigator,
// and a screen subscribes with its route widget to learn when that route is
// covered by another one or on top again.
#include <functional>
#include <map>

#include <QPointer>
#include <QWidget>

#include "ui/navigator.h"

namespace quenvex::screens {

class AppRouteObserver final : public ui::RouteObserver {
 public:
  // Called with true when the route gets a route above it, false when it is on top again.
  using Listener = std::function<void(bool covered)>;

  static AppRouteObserver& instance();

  int subscribe(QWidget* route, Listener listener);
  void unsubscribe(int id);

  void routeCovered(QWidget* route) override { notify(route, true); }
  void routeUncovered(QWidget* route) override { notify(route, false); }

 private:
  struct Subscription {
    QPointer<QWidget> route;
    Listener listener;
  };
  void notify(QWidget* route, bool covered);

  std::map<int, Subscription> subscriptions_;
  int nextId_ = 0;
};

}  // namespace quenvex::screens
