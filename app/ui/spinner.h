#pragma once
// The circular progress indicator: an arc that turns, grows and shrinks, on
// the animation clock. It turns while shown (whatever the motion setting),
// and stops while hidden.
#include <QColor>
#include <QWidget>

namespace quenvex::ui {

class Animation;

class Spinner : public QWidget {
  Q_OBJECT
 public:
  Spinner(double diameter, double stroke, QColor color, QWidget* parent = nullptr);
  void setColor(QColor color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double diameter_;
  double stroke_;
  QColor color_;
  Animation* animation_;
};

}  // namespace quenvex::ui
