#pragma once
// The home screen's draggable glass sheet. It rests at a fraction of the
// page's height between its minimum and 0.88, snaps to the given sizes when
// let go, moves there in 500 ms with an ease-out, and takes drags only while
// allowed (connected). A drag first moves the sheet and then, at the top,
// scrolls its content; a drag down first scrolls the content back.
//
// The panel is frosted: what lies behind the sheet, blurred with sigma 28,
// under white at 0.74. The blurred picture is kept and made again only when
// the sheet moves or the page says that what lies behind it changed, so
// updates of the content (the metrics every second) cost no blur.
//
// Tab moving the focus to a widget of the content scrolls it into view.
#include <memory>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "services/clock.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

class HomeSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMaximum = 0.88;

  // `backdrop`: the sibling that lies behind the sheet, in the same parent.
  HomeSheet(QWidget* backdrop, QWidget* content, QWidget* parent);
  ~HomeSheet() override;

  // The area the sheet's fractions are of (the page), in the parent.
  void setArea(const QRect& area);
  void setMinimum(double minimum);
  void setSnapSizes(const std::vector<double>* sizes);
  void setDraggable(bool draggable);
  bool isDraggable() const { return draggable_; }

  double extent() const { return extent_; }
  double minimum() const { return minimum_; }
  // Moves at once / in 500 ms to `target`, clamped to minimum .. 0.88.
  void jumpTo(double target);
  void animateTo(double target);
  bool isAnimating() const;
  int scrollOffset() const { return offset_; }
  QWidget* content() const { return content_; }

  // What lies behind the sheet changed: blur it again (once, soon).
  void backdropChanged();
  // How many times the backdrop was blurred (a measure for tests and benches).
  int blurCount() const { return blurCount_; }

 signals:
  void extentChanged(double extent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setExtent(double extent);
  void place();
  void placeContent();
  // Scrolls the content so that `focus` and its ring show.
  void reveal(QWidget* focus);
  // Positive: the finger moves up.
  void dragBy(double pixels);
  void settle();
  double nearestSnap() const;
  void refreshBackdrop();

  QPointer<QWidget> backdrop_;
  QWidget* content_;
  QRect area_;
  double minimum_ = 0.08;
  double extent_ = 0.08;
  const std::vector<double>* snapSizes_ = nullptr;
  bool draggable_ = false;
  int offset_ = 0;

  ui::Animation* move_;
  double moveFrom_ = 0;
  double moveTo_ = 0;

  bool dragging_ = false;
  double lastY_ = 0;
  std::unique_ptr<app::TimerHandle> wheelSettle_;

  QImage sharp_;
  QImage blurred_;
  QRect blurredFor_;
  bool backdropDirty_ = true;
  bool refreshPosted_ = false;
  int blurCount_ = 0;
};

}  // namespace quenvex::screens
