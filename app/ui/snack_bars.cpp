#include "ui/snack_bars.h"

#include <algorithm>

#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::ui {

namespace {

constexpr QRgb kDefaultBackground = 0xFF323232;
constexpr double kTextPx = 14;
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kFloatingSideMargin = 16;
constexpr int kFloatingBottomMargin = 8;
constexpr int kFloatingMaxWidth = 560;
constexpr const char* kKeepClearProperty = "quenvexSnackBarsKeepClear";

}  // namespace

SnackBars::SnackBars(QWidget* root) : QWidget(root) {
  setObjectName(QStringLiteral("snackBars"));
  setFont(textFont(kTextPx));
  keepAboveFocusRing(this);
  hide();
  connect(&Environment::instance(), &Environment::changed, this, [this] {
    setFont(textFont(kTextPx));
    place();
  });
  root->installEventFilter(this);
  if (auto* navigator = root->findChild<Navigator*>(QString(), Qt::FindDirectChildrenOnly)) follow(navigator);
}

SnackBars* SnackBars::of(const QWidget* context) {
  if (!context) return nullptr;
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* host = w->findChild<SnackBars*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  }
  // Above the routes of the window's navigator, or over the whole window.
  Navigator* navigator = Navigator::of(context);
  return new SnackBars(navigator ? navigator->root() : context->window());
}

void SnackBars::show(SnackBar snackBar) { enqueue({std::move(snackBar)}); }

void SnackBars::showFor(const QWidget* from, SnackBar snackBar) {
  Entry entry{std::move(snackBar), true};
  if (from) {
    Navigator* navigator = Navigator::of(from);
    const QWidget* route = navigator ? navigator->routeOf(from) : nullptr;
    // Outside any route it lasts as long as the widget that showed it.
    entry.route = route ? route : from;
    if (route) {
      entry.navigator = navigator;
      connect(navigator, &Navigator::stackChanged, this, &SnackBars::onStackChanged, Qt::UniqueConnection);
    }
    connect(entry.route, &QObject::destroyed, this, &SnackBars::dropEnded, Qt::UniqueConnection);
  }
  enqueue(std::move(entry));
}

void SnackBars::keepClear(QWidget* widget) {
  if (widget) widget->setProperty(kKeepClearProperty, true);
}

void SnackBars::enqueue(Entry entry) {
  if (ended(entry)) return;
  queue_.push_back(std::move(entry));
  if (!current_) showNext();
}

std::optional<QString> SnackBars::currentText() const {
  if (!current_) return std::nullopt;
  return current_->snackBar.text;
}

bool SnackBars::ended(const Entry& entry) const {
  if (!entry.bound) return false;
  if (!entry.route) return true;
  return entry.navigator && !entry.navigator->contains(entry.route);
}

void SnackBars::dropEnded(QObject* gone) {
  const auto over = [&](const Entry& entry) { return (gone && entry.route.data() == gone) || ended(entry); };
  std::erase_if(queue_, over);
  if (current_ && over(*current_)) showNext();
}

void SnackBars::showNext() {
  timer_.reset();
  current_.reset();
  if (queue_.empty()) {
    hide();
    return;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  timer_ = app::Clock::current().startTimer(current_->snackBar.duration, [this] { showNext(); });
  place();
  QWidget::show();
  raise();
  update();
}

void SnackBars::follow(Navigator* navigator) {
  navigator_ = navigator;
  connect(navigator, &Navigator::stackChanged, this, &SnackBars::onStackChanged, Qt::UniqueConnection);
}

void SnackBars::onStackChanged() {
  dropEnded();
  raise();
  place();
}

int SnackBars::clearBottom() {
  QWidget* area = parentWidget();
  int bottom = area->height();
  QWidget* top = navigator_ ? navigator_->top() : nullptr;
  if (!top || !area->isAncestorOf(top)) return bottom;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top);
  for (QWidget* widget : widgets) {
    if (!widget->property(kKeepClearProperty).toBool()) continue;
    widget->installEventFilter(this);  // follows it as it grows or moves (once: a filter is kept once)
    if (widget->isVisibleTo(area)) bottom = std::min(bottom, widget->mapTo(area, QPoint(0, 0)).y());
  }
  return std::max(bottom, 0);
}

void SnackBars::place() {
  if (!current_ || !parentWidget()) return;
  const SnackBar& snackBar = current_->snackBar;
  const QRect area = parentWidget()->rect();
  const int width = snackBar.floating ? std::min(area.width() - 2 * kFloatingSideMargin, kFloatingMaxWidth) : area.width();
  const QRect text = fontMetrics().boundingRect(QRect(0, 0, std::max(width - 2 * kPaddingX, 1), 1 << 20),
                                                Qt::TextWordWrap, snackBar.text);
  const int height = text.height() + 2 * kPaddingY;
  const int clear = clearBottom();
  const int bottom = snackBar.floating ? clear - kFloatingBottomMargin : clear;
  setGeometry((area.width() - width) / 2, bottom - height, width, height);
}

void SnackBars::paintEvent(QPaintEvent*) {
  if (!current_) return;
  const SnackBar& snackBar = current_->snackBar;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), snackBar.radius, snackBar.radius);
  painter.fillPath(box, snackBar.background.value_or(QColor::fromRgba(kDefaultBackground)));
  painter.setPen(Qt::white);
  const auto alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
  drawTextIn(painter, QRectF(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY)), alignment, snackBar.text,
             layoutDirection(), true);
}

bool SnackBars::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) place();
    if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (auto* navigator = qobject_cast<Navigator*>(child)) follow(navigator);
      // A new route or overlay goes on top; this host stays above it.
      if (child != this && child->isWidgetType()) raise();
    }
  } else if (watched->property(kKeepClearProperty).toBool()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) place();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quenvex::ui
