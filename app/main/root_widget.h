#pragma once
// The application's root widget, which the host's window shows as its
// content. Empty for now: the screens and their navigator come later.
#include <QWidget>

namespace quenvex::app {

class RootWidget final : public QWidget {
 public:
  explicit RootWidget(QWidget* parent = nullptr);
};

}  // namespace quenvex::app
