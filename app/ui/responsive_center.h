#pragma once
// Centres its child both ways and caps the child's width, so content stays
// readable on a wide window. An expanding child takes min(available, cap);
// any other keeps its preferred width within the same bound.
#include <QPointer>
#include <QWidget>

namespace quenvex::ui {

// The width classes of the screens.
inline constexpr int kFormMaxWidth = 560;
inline constexpr int kHomeSheetMaxWidth = 640;
inline constexpr int kChatMaxWidth = 720;

class ResponsiveCenter : public QWidget {
  Q_OBJECT
 public:
  ResponsiveCenter(int maxWidth, QWidget* child, QWidget* parent = nullptr);

  int maxWidth() const { return maxWidth_; }
  QWidget* child() const { return child_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeChild();

  int maxWidth_;
  QPointer<QWidget> child_;
};

}  // namespace quenvex::ui
