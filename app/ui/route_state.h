#pragma once
// One route of a Navigator: its widget, kind, whether it is closing or
// removed, and the result its push waits for.
#include <coroutine>
#include <optional>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/navigator.h"

namespace quenvex::ui::detail {

struct RouteState : std::enable_shared_from_this<RouteState> {
  QPointer<QWidget> widget;
  RouteKind kind = RouteKind::Page;
  bool closing = false;
  bool removed = false;
  RouteResult closingResult;
  // The widget that had the focus in this route when a route was pushed over
  // it: it gets the focus back when this route is on top again.
  QPointer<QWidget> focusBefore;

  // The result: completed once; the awaiting push resumes from the event
  // loop, never inside the call that removed the route.
  void complete(RouteResult result);
  bool done = false;
  RouteResult result;
  std::coroutine_handle<> waiter;
};

struct RouteResultAwaiter {
  std::shared_ptr<RouteState> state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept;
  RouteResult await_resume() { return std::move(state->result); }
};

}  // namespace quenvex::ui::detail
