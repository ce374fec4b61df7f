#pragma once
// A tap acts only while the widget's route is on top of its navigator. A
// closing route stays on top until removed; a widget in no route is on top.
#include <functional>

#include <QWidget>

namespace quenvex::ui {

bool isTopRoute(const QWidget* widget);

// The returned callback runs `callback` only when `widget`'s route is on
// top at the moment of the tap, and never once the widget is gone.
std::function<void()> guarded(QWidget* widget, std::function<void()> callback);

}  // namespace quenvex::ui
