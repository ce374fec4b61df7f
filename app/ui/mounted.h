#pragma once
// Taken before a co_await in a screen: after it, `if (!alive) return;`.
// False once the widget is gone or the route it lay in was removed.
#include <memory>

#include <QPointer>
#include <QWidget>

namespace quenvex::ui {

namespace detail {
struct RouteState;
}

class Mounted {
 public:
  explicit Mounted(QWidget* widget);

  bool isMounted() const;
  explicit operator bool() const { return isMounted(); }

 private:
  QPointer<QWidget> widget_;
  std::shared_ptr<const detail::RouteState> route_;
};

}  // namespace quenvex::ui
