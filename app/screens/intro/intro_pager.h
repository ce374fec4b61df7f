#pragma once
// A horizontal pager of full-size pages: swiped with the mouse (a drag that
// lets go settles on the nearest page, or on the next one past a fifth of a
// page) or moved by animateToPage over 320 ms, easing out. Right to left the
// first page lies at the right and the next one comes in from the left.
#include <optional>
#include <vector>

#include <QPoint>
#include <QWidget>

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens::intro {

class IntroPager : public QWidget {
  Q_OBJECT
 public:
  explicit IntroPager(QWidget* parent = nullptr);

  // The pager takes `page`; pages keep the order they were added in.
  void addPage(QWidget* page);
  int count() const { return static_cast<int>(pages_.size()); }
  // The page in view: the nearest to the current position.
  int page() const { return page_; }
  // The position in pages (0 = the first page fully in view).
  double position() const { return position_; }
  void animateToPage(int page);

 signals:
  // The page in view changed (while moving, as the position passes halfway).
  void pageChanged(int page);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Drag {
    QPoint start;
    double startPosition = 0;
    bool moving = false;
  };

  void setPosition(double position);
  void placePages();
  void settle();
  double clamped(double position) const;

  std::vector<QWidget*> pages_;
  double position_ = 0;
  int page_ = 0;
  ui::Animation* move_;
  double moveFrom_ = 0;
  double moveTo_ = 0;
  std::optional<Drag> drag_;
};

}  // namespace quenvex::screens::intro
