#pragma once
// What the home sheet holds: a grab handle and, while connected, the tab bar
// and the selected tab's content (AI, Skills, Metrics or Settings). Every
// tab's content is built with the sheet and stays built; the hidden ones
// are not shown. The Metrics slot keeps 20 px while another tab shows.
#include <array>
#include <functional>

#include <QWidget>

namespace quenvex::screens {

class FadeSlot;
class GlassNavBar;
class StatsSection;

class BottomSheetContent : public QWidget {
  Q_OBJECT
 public:
  explicit BottomSheetContent(QWidget* parent = nullptr);

  void setConnected(bool connected, bool animate = true);
  void setSelectedTab(int index, bool animate = true);
  bool isConnected() const { return connected_; }
  int selectedTab() const { return selectedTab_; }

  GlassNavBar* navBar() const { return navBar_; }
  StatsSection* stats() const { return stats_; }
  // The content of tab `index` (0 AI, 1 Skills, 2 Metrics, 3 Settings).
  QWidget* tabContent(int index) const;
  FadeSlot* slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }

  bool hasHeightForWidth() const override { return true; }

 signals:
  // A tap on a tab (also the selected one), or the skills' request for AI.
  void tabChanged(int index);

 private:
  void apply(bool animate);

  bool connected_ = false;
  int selectedTab_ = 0;
  GlassNavBar* navBar_;
  FadeSlot* navSlot_;
  StatsSection* stats_;
  std::array<FadeSlot*, 4> slots_{};
};

}  // namespace quenvex::screens
