/*
 * Draws a row of page dots, each driven by its own animation whose value (0 to 1) widens the dot
 * from an 8-wide circle to a 22-wide pill and blends it from faded grey to the accent colour.
 * setPage runs the chosen dot's animation forward and every other one in reverse, and each tick of
 * any dot repaints the row, which paintEvent centres and, right to left, lays out in reverse.
 */
#include "screens/intro/intro_dots.h"

#include <QPainter>

#include "screens/intro/intro_illustrations.h"
#include "ui/animation.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens::intro {

namespace {

constexpr std::chrono::milliseconds kDotDuration(250);
constexpr double kHeight = 8;
constexpr double kMargin = 4;
constexpr double kIdleWidth = 8;
constexpr double kActiveWidth = 22;

// Blends each channel, alpha included, linearly: amount 0 gives `from`, 1 gives `to`, and 0.5 the
// colour halfway between them.
QColor mix(QColor from, QColor to, double amount) {
  auto lerp = [amount](double a, double b) { return a + (b - a) * amount; };
  return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                          float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

}  // namespace

IntroDots::IntroDots(int count, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(kHeight));
  for (int index = 0; index < count; ++index) {
    auto* dot = new ui::Animation(kDotDuration, QEasingCurve::Linear, this);
    dot->setObjectName(QStringLiteral("intro_dot_%1").arg(index));
    // The first dot starts fully active, so page 0 shows at once without animating in.
    dot->setProgress(index == 0 ? 1 : 0);
    connect(dot, &ui::Animation::changed, this, qOverload<>(&QWidget::update));
    dots_.push_back(dot);
  }
}

// A page outside 0..count-1 matches no index, so every dot reverses and none stays active.
void IntroDots::setPage(int page) {
  for (int index = 0; index < static_cast<int>(dots_.size()); ++index) {
    ui::Animation* dot = dots_[static_cast<std::size_t>(index)];
    if (index == page) {
      dot->forward();
    } else {
      dot->reverse();
    }
  }
}

QSize IntroDots::sizeHint() const {
  // Room for every dot idle plus one at full width: with 3 dots, 3 * (8 + 8) + (22 - 8) = 62.
  const double width = double(dots_.size()) * (kIdleWidth + 2 * kMargin) + (kActiveWidth - kIdleWidth);
  return {static_cast<int>(width), static_cast<int>(kHeight)};
}

void IntroDots::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  std::vector<double> widths;
  double total = 0;
  for (const ui::Animation* dot : dots_) {
    // The width follows the animation linearly: a value of 0.5 gives 8 + 14 * 0.5 = 15.
    widths.push_back(kIdleWidth + (kActiveWidth - kIdleWidth) * dot->value());
    total += widths.back() + 2 * kMargin;
  }
  // The row is centred; right to left the first dot is at the right.
  double x = (width() - total) / 2;
  const QColor idle = ui::withOpacity(ui::argb(colors::grey), 0.4);
  const QColor active = ui::argb(colors::accent);
  for (std::size_t index = 0; index < dots_.size(); ++index) {
    // Right to left, the last dot is drawn first, at the left.
    const std::size_t shown = isRightToLeft() ? dots_.size() - 1 - index : index;
    const QRectF box(x + kMargin, (height() - kHeight) / 2, widths[shown], kHeight);
    ui::paintBox(painter, box, ui::Corners::all(4), mix(idle, active, dots_[shown]->value()));
    x += widths[shown] + 2 * kMargin;
  }
}

}  // namespace quenvex::screens::intro
