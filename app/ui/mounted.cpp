/*
 * Keeps a guarded pointer to the widget and its route's shared state, so the removal of either
 * reads as unmounted.
 */
#include "ui/mounted.h"

#include "ui/navigator.h"
#include "ui/route_state.h"

namespace quenvex::ui {

Mounted::Mounted(QWidget* widget) : widget_(widget) {
  if (Navigator* navigator = Navigator::of(widget)) route_ = navigator->stateOf(navigator->routeOf(widget));
}

bool Mounted::isMounted() const { return !widget_.isNull() && !(route_ && route_->removed); }

}  // namespace quenvex::ui
