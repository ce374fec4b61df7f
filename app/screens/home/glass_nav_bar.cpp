/*
 * Draws four round icon tabs on a translucent, pill-shaped bar. Each GlassNavTab owns a 220 ms
 * highlight animation that setSelected runs forward or back. Every animation step repaints the tab
 * and emits highlightChanged, which the bar connects to its own update() because the bar paints
 * the accent shadow under each highlighted circle. A mouse or keyboard tap emits tapped(index),
 * re-emitted as the bar's tabChanged. Selection changes only through setSelectedTab, and placeTabs
 * spreads the tabs evenly, mirrored for right-to-left layouts.
 */
#include "screens/home/glass_nav_bar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "l10n/l10n.h"
#include "screens/home/home_look.h"
#include "ui/animation.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {
namespace {

constexpr int kNavTabWidth = 56;
constexpr int kNavBarHeight = 68;
constexpr int kNavCircle = 46;

struct NavTabSpec {
  const char* id;
  char32_t glyph;
};
// The order follows the HomeTab values; the ids become object names.
constexpr NavTabSpec kNavTabs[] = {{"ai", 0xF596}, {"skills", 0xF5CA}, {"metrics", 0xF5A9}, {"settings", 0xF0164}};

// Blends each channel, alpha included, linearly: t 0 gives `from`, t 1 gives `to`.
QColor navMix(QColor from, QColor to, double t) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

}  // namespace

GlassNavTab::GlassNavTab(int index, char32_t glyph, QWidget* parent)
    : QWidget(parent),
      index_(index),
      glyph_(glyph),
      highlight_(new ui::Animation(std::chrono::milliseconds(220), home_look::easeOut(), this)) {
  // For example, index 1 gives "home_skills_tab". The index must lie in 0..3 because it indexes
  // kNavTabs.
  setObjectName(QStringLiteral("home_%1_tab").arg(QLatin1String(kNavTabs[index].id)));
  setFixedSize(kNavTabWidth, kNavBarHeight);
  setCursor(Qt::PointingHandCursor);
  ui::acceptKeyboardTaps(this, [this] { emit tapped(index_); });
  connect(highlight_, &ui::Animation::changed, this, [this] {
    update();
    emit highlightChanged();
  });
}

double GlassNavTab::highlight() const { return highlight_->value(); }

QRectF GlassNavTab::circle() const {
  return QRectF((width() - kNavCircle) / 2.0, (height() - kNavCircle) / 2.0, kNavCircle, kNavCircle);
}

// A call without animation jumps the progress to 1 or 0 even when the selection is unchanged. An
// unchanged call with animation leaves any running fade alone.
void GlassNavTab::setSelected(bool selected, bool animate) {
  if (selected_ == selected && !animate) {
    highlight_->setProgress(selected ? 1 : 0);
    return;
  }
  if (selected_ == selected) return;
  selected_ = selected;
  if (!animate) {
    highlight_->setProgress(selected ? 1 : 0);
  } else {
    selected ? highlight_->forward() : highlight_->reverse();
  }
}

void GlassNavTab::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = highlight_->value();
  const QRectF circle = this->circle();
  const QColor accent = ui::argb(home_look::accent);
  // No circle is drawn at t 0. The icon colour moves from grey to white as the highlight comes in.
  if (t > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::withOpacity(accent, t));
    painter.drawEllipse(circle);
  }
  ui::paintIcon(painter, circle, glyph_, 22, navMix(ui::argb(0xFF888888), Qt::white, t));
}

void GlassNavTab::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void GlassNavTab::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tap) emit tapped(index_);
}

GlassNavBar::GlassNavBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home_nav_bar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // 84 in all: the 68 px bar is drawn at y 8, leaving 8 px above and below for its shadow.
  setFixedHeight(kNavBarHeight + 16);
  for (int i = 0; i < 4; ++i) {
    tabs_[static_cast<std::size_t>(i)] = new GlassNavTab(i, kNavTabs[i].glyph, this);
    connect(tabs_[static_cast<std::size_t>(i)], &GlassNavTab::tapped, this, &GlassNavBar::tabChanged);
    connect(tabs_[static_cast<std::size_t>(i)], &GlassNavTab::highlightChanged, this, qOverload<>(&QWidget::update));
  }
  retranslate();
}

void GlassNavBar::setSelectedTab(int index, bool animate) {
  for (int i = 0; i < 4; ++i) tabs_[static_cast<std::size_t>(i)]->setSelected(i == index, animate);
}

void GlassNavBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bar(16, 8, width() - 32, kNavBarHeight);
  // The radius is min(36, 68 / 2) = 34, half the bar's height, which gives a pill.
  const ui::Corners corners = ui::Corners::all(std::min(36.0, bar.height() / 2));
  ui::paintBoxShadow(painter, bar, corners, ui::BoxShadow{ui::withOpacity(Qt::black, 0.06), QPointF(0, 4), 24, 0});
  // The box is inset by half the 1.5 px border so the stroke stays inside the shadowed shape.
  ui::paintBox(painter, bar.adjusted(0.75, 0.75, -0.75, -0.75), corners, ui::withOpacity(Qt::white, 0.55),
               ui::Border{ui::withOpacity(Qt::white, 0.75), 1.5});
  // The selected circle's shadow, soft on every side: drawn here, where it
  // has room, under the tab that draws the circle.
  for (const GlassNavTab* tab : tabs_) {
    const double t = tab->highlight();
    if (t <= 0) continue;
    // The tab's circle is moved into the bar's coordinates so its shadow lands under the tab that
    // paints the circle.
    const QRectF circle = tab->circle().translated(tab->pos());
    ui::paintBoxShadow(painter, circle, ui::Corners::all(circle.width() / 2),
                       ui::BoxShadow{ui::withOpacity(ui::argb(home_look::accent), 0.35 * t), QPointF(0, 4), 12, 0});
  }
}

void GlassNavBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTabs();
}

void GlassNavBar::placeTabs() {
  const double barWidth = width() - 32;
  // Spreads the leftover width as equal room around each tab. At width 400: the bar is 368, around
  // = (368 − 224) / 4 = 36, and the tabs start at x 34, 126, 218 and 310. The last one ends at
  // 366, leaving 34 on each side. Too narrow a bar gives around 0.
  const double around = std::max(0.0, (barWidth - 4 * kNavTabWidth) / 4);
  for (int i = 0; i < 4; ++i) {
    const int x = static_cast<int>(16 + around / 2 + i * (kNavTabWidth + around));
    const QRect box(x, 8, kNavTabWidth, kNavBarHeight);
    // visualRect mirrors each box for a right-to-left layout.
    tabs_[static_cast<std::size_t>(i)]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), box));
  }
}

// The tabs draw only glyphs, so their names for assistive tools come from the localized texts.
void GlassNavBar::retranslate() {
  const auto texts = l10n(this);
  tabs_[0]->setAccessibleName(texts->navAi());
  tabs_[1]->setAccessibleName(texts->navSkills());
  tabs_[2]->setAccessibleName(texts->navMetrics());
  tabs_[3]->setAccessibleName(texts->navSettings());
}

// A direction change re-places the tabs mirrored; a language change refreshes their names.
void GlassNavBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  if (event->type() == QEvent::LayoutDirectionChange) placeTabs();
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
