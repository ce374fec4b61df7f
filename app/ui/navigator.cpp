#include "ui/navigator.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include "ui/focus_ring.h"
#include "ui/overlay_route.h"
#include "ui/route_state.h"

namespace quenvex::ui {

namespace {

Navigator* g_navigator = nullptr;


void resumeLater(std::coroutine_handle<> handle) {
  QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
}

}  // namespace

namespace detail {

void RouteState::complete(RouteResult value) {
  if (done) return;
  done = true;
  result = std::move(value);
  if (waiter) resumeLater(std::exchange(waiter, {}));
}

void RouteResultAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept {
  if (state->done) {
    resumeLater(handle);
  } else {
    state->waiter = handle;
  }
}

}  // namespace detail

Navigator* navigatorKey() { return g_navigator; }

Navigator::Navigator(QWidget* root) : QObject(root), root_(root) {
  setObjectName(QStringLiteral("navigator"));
  root->installEventFilter(this);
  installFocusRing();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    connect(app, &QApplication::focusChanged, this, &Navigator::keepFocusOnTop);
  }
  g_navigator = this;
}

Navigator::~Navigator() {
  if (g_navigator == this) g_navigator = nullptr;
  // There is no later for a navigator that goes (the window may outlive the
  // event loop): whoever awaits a route resumes now, sees it removed and ends.
  auto routes = std::move(routes_);
  for (auto& route : routes) {
    route->removed = true;
    route->done = true;
    route->result.reset();
    if (auto waiter = std::exchange(route->waiter, {})) waiter.resume();
  }
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* nav = w->findChild<Navigator*>(QString(), Qt::FindDirectChildrenOnly)) return nav;
  }
  return nullptr;
}

QCoro::Task<RouteResult> Navigator::push(QWidget* widget, RouteKind kind) {
  QWidget* below = top();
  if (below) {
    routes_.back()->focusBefore = focusIn(below);
    // Cleared before the route is hidden, so that Qt does not pass the focus
    // on to a neighbour of the covered route.
    if (routes_.back()->focusBefore) routes_.back()->focusBefore->clearFocus();
  }
  auto route = mount(widget, kind);
  focusPushed(widget);
  if (below) notifyCovered(below);
  detail::RouteResultAwaiter result{std::move(route)};
  co_return co_await result;
}

QCoro::Task<RouteResult> Navigator::replaceTop(QWidget* widget, RouteKind kind) {
  if (!routes_.empty()) remove(routes_.size() - 1, std::nullopt);
  auto route = mount(widget, kind);
  focusPushed(widget);
  detail::RouteResultAwaiter result{std::move(route)};
  co_return co_await result;
}

QCoro::Task<RouteResult> Navigator::pushAndRemoveAll(QWidget* widget, RouteKind kind) {
  while (!routes_.empty()) remove(routes_.size() - 1, std::nullopt);
  auto route = mount(widget, kind);
  focusPushed(widget);
  detail::RouteResultAwaiter result{std::move(route)};
  co_return co_await result;
}

void Navigator::pop(RouteResult result) {
  if (routes_.empty()) return;
  remove(routes_.size() - 1, std::move(result));
  focusUncovered();
  if (QWidget* uncovered = top()) notifyUncovered(uncovered);
}

void Navigator::beginClosing(RouteResult result) {
  if (!routes_.empty()) beginClosing(routes_.back()->widget, std::move(result));
}

void Navigator::beginClosing(QWidget* route, RouteResult result) {
  const std::size_t index = indexOf(route);
  if (index == routes_.size() || routes_[index]->closing) return;
  routes_[index]->closing = true;
  routes_[index]->closingResult = std::move(result);
  // Through its exit it takes no more keys; the route under it gets the
  // focus once it is on top.
  if (QWidget* focus = focusIn(route)) focus->clearFocus();
}

void Navigator::finishClosing(QWidget* route) {
  const std::size_t index = indexOf(route);
  if (index == routes_.size() || !routes_[index]->closing) return;
  const bool wasTop = index + 1 == routes_.size();
  RouteResult result = std::move(routes_[index]->closingResult);
  remove(index, std::move(result));
  if (wasTop) focusUncovered();
  if (wasTop && top()) notifyUncovered(top());
}

bool Navigator::isClosing(const QWidget* route) const {
  const std::size_t index = indexOf(route);
  return index < routes_.size() && routes_[index]->closing;
}

QWidget* Navigator::top() const { return routes_.empty() ? nullptr : routes_.back()->widget.data(); }

bool Navigator::contains(const QWidget* route) const { return indexOf(route) < routes_.size(); }

RouteKind Navigator::kindOf(const QWidget* route) const {
  const std::size_t index = indexOf(route);
  return index < routes_.size() ? routes_[index]->kind : RouteKind::Page;
}

QWidget* Navigator::routeOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (contains(w)) return const_cast<QWidget*>(w);
  }
  return nullptr;
}

std::shared_ptr<const detail::RouteState> Navigator::stateOf(const QWidget* route) const {
  const std::size_t index = indexOf(route);
  return index < routes_.size() ? routes_[index] : nullptr;
}

void Navigator::addObserver(RouteObserver* observer) { observers_.push_back(observer); }

void Navigator::removeObserver(RouteObserver* observer) { std::erase(observers_, observer); }

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root_) {
    if (event->type() == QEvent::Resize) layoutRoutes();
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // Escape dismisses an overlay without a result (through its exit
      // transition when it has one); it never pops a page.
      if (!routes_.empty() && routes_.back()->kind != RouteKind::Page) {
        if (auto* overlay = qobject_cast<OverlayRoute*>(top())) {
          overlay->dismiss();
        } else {
          pop();
        }
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

std::shared_ptr<detail::RouteState> Navigator::mount(QWidget* widget, RouteKind kind) {
  auto route = std::make_shared<detail::RouteState>();
  route->widget = widget;
  route->kind = kind;
  widget->setParent(root_);
  // A screen built before it had a window took its texts from the fallback
  // table; now under the root it finds the window's table, as after a
  // language change. A widget passes the event on to its children.
  QEvent languageChange(QEvent::LanguageChange);
  QCoreApplication::sendEvent(widget, &languageChange);
  routes_.push_back(route);
  layoutRoutes();
  return route;
}

void Navigator::remove(std::size_t index, RouteResult result) {
  auto route = routes_[index];
  routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(index));
  route->removed = true;
  if (route->widget) {
    if (QWidget* focus = focusIn(route->widget)) focus->clearFocus();
    route->widget->hide();
    route->widget->deleteLater();
  }
  layoutRoutes();
  route->complete(std::move(result));
}

void Navigator::layoutRoutes() {
  // Everything from the topmost page up is visible; pages under it are not.
  std::size_t firstVisible = 0;
  for (std::size_t i = routes_.size(); i-- > 0;) {
    if (routes_[i]->kind == RouteKind::Page) {
      firstVisible = i;
      break;
    }
  }
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    QWidget* widget = routes_[i]->widget;
    if (!widget) continue;
    if (i < firstVisible) {
      widget->hide();
      continue;
    }
    placeRoute(*routes_[i]);
    widget->show();
    widget->raise();
  }
  emit stackChanged();
}

void Navigator::placeRoute(detail::RouteState& route) {
  QWidget* widget = route.widget;
  const QRect area = root_->rect();
  const QSize hint = widget->sizeHint().expandedTo(widget->minimumSize());
  if (qobject_cast<OverlayRoute*>(widget)) {
    // It draws its barrier over everything and places its content itself.
    widget->setGeometry(area);
    return;
  }
  switch (route.kind) {
    case RouteKind::Page:
      widget->setGeometry(area);
      break;
    case RouteKind::Sheet: {
      const int width = std::min(area.width(), kSheetMaxWidth);
      const int height = std::min(area.height(), hint.height());
      widget->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
      break;
    }
    case RouteKind::Dialog: {
      const QSize size = hint.boundedTo(area.size());
      widget->setGeometry((area.width() - size.width()) / 2, (area.height() - size.height()) / 2,
                          size.width(), size.height());
      break;
    }
  }
}

QWidget* Navigator::focusIn(const QWidget* route) const {
  if (!route || !root_) return nullptr;
  QWidget* focus = root_->window()->focusWidget();
  return focus && (focus == route || route->isAncestorOf(focus)) ? focus : nullptr;
}

void Navigator::focusPushed(QWidget* route) {
  // The route itself: keys reach nothing until its own widgets take the focus
  // (a page focuses its field after its first frame, an overlay its first).
  if (route && route->isVisible() && !focusIn(route)) route->setFocus(Qt::OtherFocusReason);
}

void Navigator::focusUncovered() {
  if (routes_.empty()) return;
  detail::RouteState& route = *routes_.back();
  if (!route.widget || route.closing) return;
  QPointer<QWidget> before = std::exchange(route.focusBefore, {});
  if (before && before->isVisible() && before->isEnabled() && route.widget->isAncestorOf(before)) {
    before->setFocus(Qt::OtherFocusReason);
  }
  if (!focusIn(route.widget)) route.widget->setFocus(Qt::OtherFocusReason);
}

void Navigator::keepFocusOnTop(QWidget* old, QWidget* now) {
  // The focus moved into a covered or closing route (set by its code, or by
  // Tab under a plain sheet): it goes back to the top route.
  if (!now || routes_.empty()) return;
  QWidget* route = routeOf(now);
  if (!route) return;
  const detail::RouteState& current = *routes_.back();
  if (route == current.widget && !current.closing) return;
  if (current.closing || !current.widget) {
    now->clearFocus();
  } else if (old && old != now && current.widget->isAncestorOf(old) && old->isVisible()) {
    // Tab ran off one end of the top route: it goes round to the other end.
    const auto stops = tabStopsIn(current.widget);
    if (!stops.empty() && tabbing() > 0 && old == stops.back()) {
      stops.front()->setFocus(Qt::TabFocusReason);
    } else if (!stops.empty() && tabbing() < 0 && old == stops.front()) {
      stops.back()->setFocus(Qt::BacktabFocusReason);
    } else {
      old->setFocus(Qt::OtherFocusReason);
    }
  } else {
    current.widget->setFocus(Qt::OtherFocusReason);
  }
}

void Navigator::notifyCovered(QWidget* route) {
  for (auto* observer : std::vector(observers_)) observer->routeCovered(route);
}

void Navigator::notifyUncovered(QWidget* route) {
  for (auto* observer : std::vector(observers_)) observer->routeUncovered(route);
}

std::size_t Navigator::indexOf(const QWidget* route) const {
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (route && routes_[i]->widget == route) return i;
  }
  return routes_.size();
}

}  // namespace quenvex::ui
