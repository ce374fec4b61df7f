/*
 * Provides the shared pieces of the auth screens: colour and button-style helpers, a painted
 * gradient background, a scroll area that sizes its own content, a card frame and a tinted error
 * box. AuthCardFrame paints the background itself and wraps the rounded card between two stretches
 * in padded content. That content goes to an AuthScrollArea inside a ResponsiveCenter. The scroll
 * area refits the content whenever the viewport resizes or the content requests a new layout.
 */
#include "screens/auth/auth_card_frame.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/responsive_center.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace auth_look {

QColor accent(double opacity) { return ui::withOpacity(ui::argb(kAccent), opacity); }

QWidget* spaced(int top, QWidget* child) {
  auto* entry = new QWidget;
  auto* layout = new QVBoxLayout(entry);
  layout->setContentsMargins(0, top, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  return entry;
}

ui::ButtonStyle pillButtonStyle(bool shadow) {
  ui::ButtonStyle style;
  style.fill = ui::withOpacity(Qt::white, 0.55);
  style.foreground = accent();
  style.label = {.color = accent(), .size = 18, .weight = 700, .letterSpacing = 1.5};
  style.radius = 28;
  style.border = ui::Border{accent(0.25), 1.5};
  if (shadow) style.shadow = ui::BoxShadow{accent(0.10), QPointF(0, 6), 16};
  style.height = 56;
  style.fullWidth = true;
  style.spinnerSize = 22;
  style.spinnerStroke = 2.5;
  return style;
}

// Only the ui::Text widgets under `page` at the time of the call are changed; texts added later
// keep their own direction.
void readLeftToRight(QWidget* page) {
  for (ui::Text* text : page->findChildren<ui::Text*>()) text->setReadingDirection(Qt::LeftToRight);
}

}  // namespace auth_look

AuthBackground::AuthBackground(QWidget* parent) : QWidget(parent) {}

void AuthBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::argb(0xFFBDD4E8));
  painter.fillRect(rect(), ui::gradientBrush({ui::argb(0xFFBDD0E8), ui::argb(0xFFC8C0E0)}, QRectF(rect())));
}

AuthScrollArea::AuthScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  // Not a tab stop of its own: Tab goes from field to button, and scrolls
  // the focused one into view.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  // The scroll area never sizes the content itself; fitContent does, at the viewport's width.
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // With no fill on the area or its viewport and a transparent palette, the background painted
  // behind shows through.
  QPalette transparent = palette();
  transparent.setColor(QPalette::Window, Qt::transparent);
  transparent.setColor(QPalette::Base, Qt::transparent);
  setPalette(transparent);
  setWidget(content);
  content->installEventFilter(this);
  viewport()->installEventFilter(this);
}

void AuthScrollArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitContent();
}

bool AuthScrollArea::eventFilter(QObject* watched, QEvent* event) {
  const bool contentChanged = watched == widget() && event->type() == QEvent::LayoutRequest;
  const bool viewportResized = watched == viewport() && event->type() == QEvent::Resize;
  // The base filter runs first and its answer is returned unchanged, with the refit following it.
  const bool handled = QScrollArea::eventFilter(watched, event);
  if (contentChanged || viewportResized) fitContent();
  return handled;
}

void AuthScrollArea::fitContent() {
  QWidget* content = widget();
  if (!content) return;
  const int width = viewport()->width();
  const int needed = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  // The content is never shorter than the viewport, so when it fits, its two stretches centre the
  // card. A 400-pixel viewport with content needing 300 gives 400, while content needing 700 stays
  // 700 and scrolls by 300.
  const QSize size(width, std::max(needed, viewport()->height()));
  if (content->size() != size) content->resize(size);
}

AuthCardFrame::AuthCardFrame(QWidget* parent) : AuthBackground(parent), card_(new ui::DecoratedBox) {
  card_->setGradient({ui::argb(0xFFD4E8F8), ui::argb(0xFFE0D8F4)});
  card_->setCorners(ui::Corners::all(32));
  card_->setShadow(ui::BoxShadow{ui::withOpacity(Qt::black, 0.10), QPointF(0, 12), 40});
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(card_);
  column_->setContentsMargins(28, 32, 28, 36);
  column_->setSpacing(0);

  // Centred in the viewport while it fits; scrolled when the window is short.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* padding = new QVBoxLayout(content);
  padding->setContentsMargins(24, 32, 24, 32);
  padding->setSpacing(0);
  // These stretches split the extra height fitContent gives the content, which is what centres the
  // card.
  padding->addStretch(1);
  padding->addWidget(card_);
  padding->addStretch(1);

  auto* scroll = new AuthScrollArea(content);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(new ui::ResponsiveCenter(ui::kFormMaxWidth, scroll));
}

AuthErrorBox::AuthErrorBox(QWidget* parent) : ui::DecoratedBox(parent), text_(new ui::Text(this)) {
  setFill(ui::withOpacity(ui::argb(0xFFF44336), 0.10));
  setCorners(ui::Corners::all(12));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->addWidget(text_);
  restyle();
}

void AuthErrorBox::restyle() { text_->setStyle({.color = ui::argb(auth_look::kErrorRed), .size = 13}); }

// An empty optional clears the text instead of leaving the previous message.
void AuthErrorBox::setMessage(const std::optional<QString>& message) { text_->setText(message.value_or(QString())); }

QString AuthErrorBox::message() const { return text_->text(); }

}  // namespace quenvex::screens
