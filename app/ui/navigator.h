#pragma once
// The stack of routes of a window. Each route owns one widget shown in the
// root's area: pages fill it, sheets and dialogs lie above the page under
// them (an overlay route of overlays.h covers the whole area with its
// barrier). A route leaves the stack at once when removed; its widget is
// hidden then and deleted later, and whoever awaits its result gets none.
// Only the top route takes keys: a pushed route takes the focus (its own
// widgets choose further), a covered or closing route cannot get it, and the
// route on top again gets back the widget that had the focus in it.
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QCoroTask>

namespace quenvex::ui {

enum class RouteKind { Page, Sheet, Dialog };

using RouteResult = std::optional<QVariant>;

// Told when a route gets a route above it and when it is on top again.
class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void routeCovered(QWidget* route) { (void)route; }
  virtual void routeUncovered(QWidget* route) { (void)route; }
};

namespace detail {
struct RouteState;
}

class Navigator : public QObject {
  Q_OBJECT
 public:
  // The navigator of `root`, owned by it; the root's area holds the routes.
  explicit Navigator(QWidget* root);
  ~Navigator() override;

  // The navigator of the root `widget` lies in, or null.
  static Navigator* of(const QWidget* widget);

  QCoro::Task<RouteResult> push(QWidget* widget, RouteKind kind = RouteKind::Page);
  // The top route is removed; the new one takes its place.
  QCoro::Task<RouteResult> replaceTop(QWidget* widget, RouteKind kind = RouteKind::Page);
  // Every route is removed; the new one is alone.
  QCoro::Task<RouteResult> pushAndRemoveAll(QWidget* widget, RouteKind kind = RouteKind::Page);
  // Removes the top route, whose push completes with `result`.
  void pop(RouteResult result = std::nullopt);

  // For a route with an exit transition: the top route is closing with
  // `result` and stays on top until finishClosing removes it.
  void beginClosing(RouteResult result = std::nullopt);
  // The same for `route`, wherever it lies in the stack.
  void beginClosing(QWidget* route, RouteResult result);
  void finishClosing(QWidget* route);
  bool isClosing(const QWidget* route) const;

  QWidget* root() const { return root_; }
  QWidget* top() const;
  int depth() const { return static_cast<int>(routes_.size()); }
  bool contains(const QWidget* route) const;
  RouteKind kindOf(const QWidget* route) const;
  // The route widget holding `widget` (itself or an ancestor), or null.
  QWidget* routeOf(const QWidget* widget) const;
  bool isCurrent(const QWidget* route) const { return route && route == top(); }
  // Shared with guards that must learn of the route's removal.
  std::shared_ptr<const detail::RouteState> stateOf(const QWidget* route) const;

  void addObserver(RouteObserver* observer);
  void removeObserver(RouteObserver* observer);

 signals:
  // After routes were shown, hidden, raised or placed (hosts above the routes
  // raise themselves again).
  void stackChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<detail::RouteState> mount(QWidget* widget, RouteKind kind);
  void remove(std::size_t index, RouteResult result);
  void layoutRoutes();
  void placeRoute(detail::RouteState& route);
  void notifyCovered(QWidget* route);
  // The window's focus widget when it lies in `route`, or null.
  QWidget* focusIn(const QWidget* route) const;
  void focusPushed(QWidget* route);
  void focusUncovered();
  void keepFocusOnTop(QWidget* old, QWidget* now);
  void notifyUncovered(QWidget* route);
  std::size_t indexOf(const QWidget* route) const;

  QPointer<QWidget> root_;
  std::vector<std::shared_ptr<detail::RouteState>> routes_;
  std::vector<RouteObserver*> observers_;
};

// The application's navigator: null until the root exists.
Navigator* navigatorKey();

}  // namespace quenvex::ui
