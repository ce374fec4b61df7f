#include "ui/snack_bars.h"

#include <algorithm>

#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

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

}  // namespace

SnackBars::SnackBars(QWidget* root) : QWidget(root) {
  setObjectName(QStringLiteral("snackBars"));
  setFont(textFont(kTextPx));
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

void SnackBars::show(SnackBar snackBar) {
  queue_.push_back(std::move(snackBar));
  if (!current_) showNext();
}

std::optional<QString> SnackBars::currentText() const {
  if (!current_) return std::nullopt;
  return current_->text;
}

void SnackBars::showNext() {
  timer_.reset();
  if (queue_.empty()) {
    current_.reset();
    hide();
    return;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  timer_ = app::Clock::current().startTimer(current_->duration, [this] { showNext(); });
  place();
  QWidget::show();
  raise();
  update();
}

void SnackBars::follow(Navigator* navigator) {
  connect(navigator, &Navigator::stackChanged, this, &QWidget::raise, Qt::UniqueConnection);
}

void SnackBars::place() {
  if (!current_ || !parentWidget()) return;
  const QRect area = parentWidget()->rect();
  const int width = current_->floating ? std::min(area.width() - 2 * kFloatingSideMargin, kFloatingMaxWidth)
                                       : area.width();
  const QRect text = fontMetrics().boundingRect(QRect(0, 0, std::max(width - 2 * kPaddingX, 1), 1 << 20),
                                                Qt::TextWordWrap, current_->text);
  const int height = text.height() + 2 * kPaddingY;
  const int bottom = current_->floating ? area.height() - kFloatingBottomMargin : area.height();
  setGeometry((area.width() - width) / 2, bottom - height, width, height);
}

void SnackBars::paintEvent(QPaintEvent*) {
  if (!current_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), current_->radius, current_->radius);
  painter.fillPath(box, current_->background.value_or(QColor::fromRgba(kDefaultBackground)));
  painter.setPen(Qt::white);
  const auto alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
  drawTextIn(painter, QRectF(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY)), alignment, current_->text,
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
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quenvex::ui
