#pragma once
// The one shape every account and settings sheet takes: a white panel with
// top corners of radius 28 that the sheet's route lays at the bottom, holding
// a grab handle and a scrolling list. The panel's height is its own: a share
// of the window's height (initial, minimum, maximum), changed by dragging it
// or by scrolling past the list's ends, never snapped; let go below its
// minimum, the sheet closes. Sheets derive from it and fill list().
#include <QMargins>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace quenvex::screens {

// Shares of the window's height.
struct SheetExtent {
  double initial = 0.6;
  double minimum = 0.5;
  double maximum = 0.92;
};

struct SheetListLayout {
  // Around the list (the top one is under the grab handle's own 12).
  QMargins insets{24, 0, 24, 32};
  int belowHandle = 20;
  int maxWidth = 0;  // 0: as wide as the sheet
};

class AccountSheetPanel : public QWidget {
  Q_OBJECT
 public:
  AccountSheetPanel(SheetExtent extent, SheetListLayout layout, QWidget* parent = nullptr);

  // The list's column, below the grab handle: the sheet adds its children.
  QVBoxLayout* list() const { return list_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* grabHandle() const { return handle_; }

  const SheetExtent& extentLimits() const { return limits_; }
  double extent() const { return extent_; }
  // Clamped to [0, maximum]; the route lays the panel at its new height.
  void setExtent(double extent);
  // Moves the top edge down by `pixels` (up when negative), as a drag does.
  void dragBy(double pixels);
  // The end of a drag: below the minimum the sheet closes.
  void settle();

  QSize sizeHint() const override;

 protected:
  // Sets the sheet's texts from the window's table: called when the sheet
  // joins the window (it is built before) and on every language change.
  virtual void retranslate() {}

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  double areaHeight() const;
  // A wheel step of `pixels` (positive: towards the list's end); true when
  // the sheet took it in place of the list.
  bool takeWheel(double pixels);

  SheetExtent limits_;
  double extent_;
  QScrollArea* scroll_;
  QWidget* handle_;
  QVBoxLayout* list_;
  bool dragging_ = false;
  double lastDragY_ = 0;
};

}  // namespace quenvex::screens
