/*
 * Opens sheet and dialog content as an OverlayRoute pushed on the context's navigator, starts its
 * enter transition and awaits the push's result, which closeOverlay supplies from any widget
 * inside the content.
 */
#include "ui/overlays.h"

#include "ui/overlay_route.h"

namespace quenvex::ui {

namespace {

QCoro::Task<RouteResult> showOverlay(QWidget* context, QWidget* content, RouteKind kind) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) {
    content->deleteLater();
    co_return std::nullopt;
  }
  auto* route = new OverlayRoute(kind, content);
  QCoro::Task<RouteResult> pushed = navigator->push(route, kind);
  route->open();
  RouteResult result = co_await std::move(pushed);
  co_return result;
}

}  // namespace

QCoro::Task<RouteResult> showSheet(QWidget* context, QWidget* content) {
  return showOverlay(context, content, RouteKind::Sheet);
}

QCoro::Task<RouteResult> showDialog(QWidget* context, QWidget* content) {
  return showOverlay(context, content, RouteKind::Dialog);
}

void closeOverlay(QWidget* widget, RouteResult result) {
  // Walks up to the nearest enclosing OverlayRoute; without one the loop ends at a null parent and
  // nothing closes.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* overlay = qobject_cast<OverlayRoute*>(w)) {
      overlay->close(std::move(result));
      return;
    }
  }
}

}  // namespace quenvex::ui
