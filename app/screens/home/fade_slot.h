#pragma once
// A place in the home sheet's list that shows or hides its child with a
// 400 ms cross-fade while its height follows linearly. The child stays built
// either way; hidden, it is not shown at all (takes no taps, no focus, does
// not paint). The opacity effect lives only during a fade.
#include <QPointer>
#include <QWidget>

namespace quenvex::ui {
class Animation;
}

class QGraphicsOpacityEffect;

namespace quenvex::screens {

class FadeSlot : public QWidget {
  Q_OBJECT
 public:
  // `hiddenHeight`: the room kept while the child is hidden.
  FadeSlot(QWidget* child, int hiddenHeight, QWidget* parent = nullptr);

  void setShown(bool shown, bool animate = true);
  bool isShown() const { return shown_; }
  QWidget* child() const { return child_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int childHeight(int width) const;
  void step();

  QWidget* child_;
  int hiddenHeight_;
  bool shown_ = false;
  ui::Animation* fade_;
  QPointer<QGraphicsOpacityEffect> opacity_;
};

}  // namespace quenvex::screens
