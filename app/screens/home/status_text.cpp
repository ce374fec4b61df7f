/*
 * Shows the tunnel state as two painted lines. The state picks both texts in retranslate(). The
 * first line is swapped at once. The second keeps the outgoing text in fading_ while fade_ runs
 * from 0 to 1, and paintEvent draws the outgoing text at 1 − progress and the incoming one at
 * progress. setState() fades; a language change re-texts without fading. The lines are drawn
 * scaled about the top centre, while the size hint stays that of scale 1.
 */
#include "screens/home/status_text.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "l10n/l10n.h"
#include "ui/animation.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr double kStatusLineGap = 6;

// sizeHint() and paintEvent() both use these fonts, so the measured size matches what is drawn.
QFont statusFirstFont() { return ui::textFont(18, 700, 1.5); }
QFont statusSecondFont() { return ui::textFont(14, 400); }

}  // namespace

// The fade starts finished, with no outgoing text, so the first texts show fully. Mouse events
// pass through to whatever lies beneath.
StatusText::StatusText(QWidget* parent)
    : QWidget(parent), fade_(new ui::Animation(std::chrono::milliseconds(300), QEasingCurve::Linear, this)) {
  setObjectName(QStringLiteral("home_status_text"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(fade_, &ui::Animation::changed, this, qOverload<>(&QWidget::update));
  fade_->setProgress(1);
  retranslate(false);
}

void StatusText::setState(app::VpnConnectionState state) {
  // Repeating the current state would otherwise restart the fade with nothing to change.
  if (state_ == state) return;
  state_ = state;
  retranslate(true);
}

void StatusText::retranslate(bool fade) {
  const auto texts = l10n(this);
  using S = app::VpnConnectionState;
  QString first, second;
  switch (state_) {
    case S::disconnected:
      first = texts->homeSecureConnection();
      second = texts->homeTapSecure();
      break;
    case S::connecting:
      first = texts->homeConnecting();
      second = texts->homeEstablishingTunnel();
      break;
    case S::connected:
      first = texts->homeConnectionSecured();
      second = texts->homeTapDisconnect();
      break;
    case S::disconnecting:
      first = texts->homeDisconnecting();
      second = texts->homeClosingTunnel();
      break;
  }
  first_ = first;
  // Only a call that asks for it, and only when the second line really changes, starts a fade; a
  // language change swaps the text at once.
  if (fade && second != second_) {
    // A change during a fade starts a new fade from what shows now.
    fading_ = fade_->isRunning() && fade_->value() < 0.5 ? fading_ : second_;
    fade_->setProgress(0);
    fade_->forward();
  }
  second_ = second;
  // The lines are painted: assistive tools read them from here.
  setAccessibleName(first_);
  setAccessibleDescription(second_);
  // The size hint depends on the text widths, so the layout is told it may have changed.
  updateGeometry();
  update();
}

void StatusText::setScale(double scale) {
  // A scale change only repaints; the size hint does not depend on it.
  if (scale_ == scale) return;
  scale_ = scale;
  update();
}

QSize StatusText::sizeHint() const {
  const QFontMetricsF first(statusFirstFont());
  const QFontMetricsF second(statusSecondFont());
  const double width = std::max(first.horizontalAdvance(first_), second.horizontalAdvance(second_));
  // The wider line plus 4 px, by both line heights plus the 6 px gap.
  return QSize(static_cast<int>(std::ceil(width)) + 4,
               static_cast<int>(std::ceil(first.height() + kStatusLineGap + second.height())));
}

void StatusText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Scaled about the top centre: the lines keep their middle and their top.
  const double width = this->width() / scale_;
  painter.translate(this->width() / 2.0, 0);
  painter.scale(scale_, scale_);
  painter.translate(-width / 2, 0);
  const QFontMetricsF firstMetrics(statusFirstFont());
  const QRectF firstBox(0, 0, width, firstMetrics.height());
  painter.setFont(ui::fontForText(statusFirstFont(), first_));
  painter.setPen(Qt::white);
  ui::drawTextIn(painter, firstBox, Qt::AlignHCenter | Qt::AlignVCenter, first_, layoutDirection());

  const QRectF secondBox(0, firstBox.bottom() + kStatusLineGap, width, QFontMetricsF(statusSecondFont()).height());
  painter.setFont(ui::fontForText(statusSecondFont(), second_));
  const double shown = fade_->value();
  // The outgoing text is drawn only while the fade is unfinished and there is one. It fades out
  // against the incoming text, both in white at 70 %.
  if (shown < 1 && !fading_.isEmpty()) {
    painter.setOpacity(1 - shown);
    painter.setPen(ui::withOpacity(Qt::white, 0.7));
    ui::drawTextIn(painter, secondBox, Qt::AlignHCenter | Qt::AlignVCenter, fading_, layoutDirection());
  }
  // At rest the progress is 1, so only the current second line shows, fully opaque.
  painter.setOpacity(shown);
  painter.setPen(ui::withOpacity(Qt::white, 0.7));
  ui::drawTextIn(painter, secondBox, Qt::AlignHCenter | Qt::AlignVCenter, second_, layoutDirection());
}

void StatusText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate(false);
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
