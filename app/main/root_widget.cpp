#include "main/root_widget.h"

#include <QPalette>

namespace quenvex::app {

RootWidget::RootWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("quenvexRoot");
  // Paints its own background, so the window shows the application's colour
  // from the first frame on.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xFA));
  setPalette(colours);
}

}  // namespace quenvex::app
