#pragma once
// The home sheet's round-button tab bar: AI, Skills, Metrics and Settings on
// a frosted white bar; the selected tab's circle fills with the accent.
#include <array>

#include <QWidget>

#include "ui/focus_ring.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

enum HomeTab { kHomeTabAi = 0, kHomeTabSkills = 1, kHomeTabMetrics = 2, kHomeTabSettings = 3 };

// A tab: a 56 × 68 tap target around a circle of 46, whose ring the focus
// follows. Its accent shadow reaches past the tab, so the bar paints it.
class GlassNavTab : public QWidget, public ui::FocusArea {
  Q_OBJECT
 public:
  GlassNavTab(int index, char32_t glyph, QWidget* parent = nullptr);
  void setSelected(bool selected, bool animate);
  bool isSelected() const { return selected_; }
  // 0..1: how far the selected look has come in.
  double highlight() const;
  QRectF circle() const;
  QRectF focusArea() const override { return circle(); }
  double focusRadius() const override { return circle().width() / 2; }

 signals:
  void tapped(int index);
  void highlightChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int index_;
  char32_t glyph_;
  bool selected_ = false;
  bool pressed_ = false;
  ui::Animation* highlight_;
};

class GlassNavBar : public QWidget {
  Q_OBJECT
 public:
  explicit GlassNavBar(QWidget* parent = nullptr);
  void setSelectedTab(int index, bool animate = true);
  GlassNavTab* tab(int index) const { return tabs_[static_cast<std::size_t>(index)]; }

  QSize sizeHint() const override { return QSize(320, 84); }
  QSize minimumSizeHint() const override { return QSize(4 * 56 + 32, 84); }

 signals:
  void tabChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void placeTabs();
  std::array<GlassNavTab*, 4> tabs_{};
};

}  // namespace quenvex::screens
