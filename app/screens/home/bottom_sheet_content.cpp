#include "screens/home/bottom_sheet_content.h"

#include <QPainter>
#include <QVBoxLayout>

#include "screens/home/fade_slot.h"
#include "screens/home/glass_nav_bar.h"
#include "screens/home/home_entry_points.h"
#include "screens/home/stats_section.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {
namespace {

// The grab bar: 36 × 4, 10 above and 4 below; drags pass through it to the sheet.
class SheetGrabHandle : public QWidget {
 public:
  SheetGrabHandle() {
    setFixedHeight(18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintBox(painter, QRectF((width() - 36) / 2.0, 10, 36, 4), ui::Corners::all(2),
                 ui::withOpacity(ui::argb(0xFF9E9E9E), 0.35));
  }
};

// The AI card's 16 above and 4 below.
QWidget* paddedAiTab(QWidget* body) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 16, 0, 4);
  layout->addWidget(body);
  return box;
}

}  // namespace

BottomSheetContent::BottomSheetContent(QWidget* parent)
    : QWidget(parent), navBar_(new GlassNavBar), stats_(new StatsSection) {
  setObjectName(QStringLiteral("home_sheet_content"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->addWidget(new SheetGrabHandle);
  navSlot_ = new FadeSlot(navBar_, 0);
  column->addWidget(navSlot_);
  QWidget* settings = buildSettingsTab();
  settings->setObjectName(QStringLiteral("home_settings_section"));
  QWidget* bodies[4] = {paddedAiTab(buildAiTab()),
                        buildSkillsTab([this] { emit tabChanged(kHomeTabAi); }), stats_, settings};
  for (int i = 0; i < 4; ++i) {
    slots_[static_cast<std::size_t>(i)] = new FadeSlot(bodies[i], i == kHomeTabMetrics ? 20 : 0);
    column->addWidget(slots_[static_cast<std::size_t>(i)]);
  }
  column->addStretch(1);
  connect(navBar_, &GlassNavBar::tabChanged, this, &BottomSheetContent::tabChanged);
  apply(false);
}

QWidget* BottomSheetContent::tabContent(int index) const { return slots_[static_cast<std::size_t>(index)]->child(); }

void BottomSheetContent::setConnected(bool connected, bool animate) {
  if (connected_ == connected) return;
  connected_ = connected;
  apply(animate);
}

void BottomSheetContent::setSelectedTab(int index, bool animate) {
  if (index < 0 || index > 3) return;
  selectedTab_ = index;
  apply(animate);
}

void BottomSheetContent::apply(bool animate) {
  navSlot_->setShown(connected_, animate);
  navBar_->setSelectedTab(selectedTab_, animate);
  for (int i = 0; i < 4; ++i) slots_[static_cast<std::size_t>(i)]->setShown(connected_ && i == selectedTab_, animate);
}

}  // namespace quenvex::screens
