#pragma once
// Sheets and dialogs: routes of the navigator drawn over the window with a
// barrier (black at 54 %). A sheet lies at the bottom, at most 640 wide, and
// slides in over 250 ms and out over 200 ms; a dialog is centred and fades
// over 150 ms. A click on the barrier or Escape closes it without a result.
// While closing the route stays on top (taps below still do nothing) until
// its exit transition ends and the navigator removes it.
#include <QCoroTask>

#include "ui/navigator.h"

namespace quenvex::ui {

// Opens `content` as a bottom sheet over `context`'s navigator and waits for
// its result (none when dismissed). `content` sizes itself (scroll-controlled:
// up to the window's height).
QCoro::Task<RouteResult> showSheet(QWidget* context, QWidget* content);
QCoro::Task<RouteResult> showDialog(QWidget* context, QWidget* content);

// Closes the sheet or dialog holding `widget` with `result`, with its exit
// transition. Nothing when `widget` is in no open overlay.
void closeOverlay(QWidget* widget, RouteResult result = std::nullopt);

}  // namespace quenvex::ui
