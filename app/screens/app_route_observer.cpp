/*
 * Keeps numbered subscriptions by route widget and, when the navigator reports a route covered or
 * uncovered, calls each listener registered for that route.
 */
#include "screens/app_route_observer.h"

#include <vector>

namespace quenvex::screens {

AppRouteObserver& AppRouteObserver::instance() {
  static AppRouteObserver observer;
  return observer;
}

int AppRouteObserver::subscribe(QWidget* route, Listener listener) {
  // Ids only count up, so unsubscribing a stale id cannot remove a newer subscription.
  const int id = nextId_++;
  subscriptions_[id] = Subscription{route, std::move(listener)};
  return id;
}

void AppRouteObserver::unsubscribe(int id) { subscriptions_.erase(id); }

void AppRouteObserver::notify(QWidget* route, bool covered) {
  // Listeners may unsubscribe while being told: collect first.
  std::vector<Listener> due;
  for (const auto& [id, subscription] : subscriptions_) {
    if (subscription.route == route && subscription.listener) due.push_back(subscription.listener);
  }
  for (const Listener& listener : due) listener(covered);
}

}  // namespace quenvex::screens
