#pragma once
// The page dots under the slides: the dot of the page in view is a 22-wide
// accent pill, the others 8-wide grey dots; each change animates over 250 ms.
#include <vector>

#include <QWidget>

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens::intro {

class IntroDots : public QWidget {
  Q_OBJECT
 public:
  IntroDots(int count, QWidget* parent = nullptr);
  void setPage(int page);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One animation a dot: its progress is how far the dot is the active one.
  std::vector<ui::Animation*> dots_;
};

}  // namespace quenvex::screens::intro
