/*
 * Implements Button, a QAbstractButton that paints itself from a ButtonStyle. setButtonStyle
 * stores the style, and sizeHint, paintEvent and spinner placement all read it, so setButtonStyle
 * and setIcon end by refreshing geometry, spinner position and paint. While loading, a Spinner
 * child sits over the icon box or the button's centre, and the mouse and key handlers swallow
 * presses so no click fires. Environment changes run the same refresh.
 */
#include "ui/buttons.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/style.h"

namespace quenvex::ui {

// Starts the application-wide focus ring, which does nothing after the first call. It then applies
// the default style_ so that the size policy and the underlay match it before any setButtonStyle
// call.
Button::Button(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  installFocusRing();
  setButtonStyle(style_);
  // On any Environment change the button recomputes its size hint, spinner position and paint. The
  // lambda's context object is this, so Qt drops the connection when the button is destroyed.
  connect(&Environment::instance(), &Environment::changed, this, [this] {
    updateGeometry();
    placeSpinner();
    update();
  });
}

// underlay_ is a QPointer, so data() is null if the underlay was already destroyed, and deleting
// null does nothing.
Button::~Button() { delete underlay_.data(); }

void Button::setButtonStyle(const ButtonStyle& style) {
  style_ = style;
  setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Once an underlay exists it is kept even when the new style has no shadow. setShadow then
  // receives the empty optional instead of the widget being deleted.
  if (style_.shadow || underlay_) {
    if (!underlay_) underlay_ = new ShadowUnderlay(this);
    underlay_->setShadow(style_.shadow, Corners::all(style_.radius), false);
  }
  // spinner_ is null when not loading, so only a live spinner is recoloured, and a disabled button
  // may pass disabledForeground.
  if (auto* spinner = qobject_cast<Spinner*>(spinner_)) spinner->setColor(currentForeground());
  updateGeometry();
  placeSpinner();
  update();
}

void Button::setIcon(std::optional<char32_t> codePoint) {
  icon_ = codePoint;
  updateGeometry();
  placeSpinner();
  update();
}

void Button::setLoading(bool loading) {
  // Repeating the current value returns early, so a second setLoading(true) never creates a second
  // spinner.
  if (loading_ == loading) return;
  loading_ = loading;
  if (loading_) {
    // The spinner's size and stroke come from the style at creation. A later setButtonStyle
    // recolours and re-places it but does not resize it.
    auto* spinner = new Spinner(style_.spinnerSize, style_.spinnerStroke, currentForeground(), this);
    // Mouse events pass through the spinner to the button, whose press and release handlers drop
    // them while loading.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->setObjectName(objectName() + QStringLiteral("_spinner"));
    spinner_ = spinner;
    placeSpinner();
    spinner_->show();
  } else {
    delete spinner_;
    spinner_ = nullptr;
  }
  // Clears a press held from a mouse or Space when loading toggles, so the pressed tint does not
  // linger.
  setDown(false);
  update();
}

QColor Button::currentForeground() const {
  // A disabled button without disabledForeground keeps its normal foreground.
  if (!isEnabled() && style_.disabledForeground) return *style_.disabledForeground;
  return style_.foreground;
}

QFont Button::labelFont() const {
  return fontForText(fontOf(style_.label), text());
}

// Example: a label 60 wide and 18 tall, with iconSize 18 and iconGap 8, gives content 86 x 18.
// Padding of 16, 10, 16, 10 then makes the hint 118 x 38, unless style_.height is 0 or more and
// replaces the height. With neither label nor icon the spinner size is used, so an empty button
// still fits its spinner.
QSize Button::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  const bool hasLabel = !text().isEmpty();
  double contentWidth = hasLabel ? metrics.horizontalAdvance(text()) : 0;
  double contentHeight = hasLabel ? metrics.height() : 0;
  if (icon_) {
    contentWidth += style_.iconSize + (hasLabel ? style_.iconGap : 0);
    contentHeight = std::max(contentHeight, style_.iconSize);
  }
  if (!hasLabel && !icon_) {
    contentWidth = style_.spinnerSize;
    contentHeight = style_.spinnerSize;
  }
  const int width = static_cast<int>(std::ceil(contentWidth)) + style_.padding.left() + style_.padding.right();
  const int height = style_.height >= 0
                         ? style_.height
                         : static_cast<int>(std::ceil(contentHeight)) + style_.padding.top() + style_.padding.bottom();
  return {width, height};
}

// The ring radius never exceeds half the shorter side. For example, radius 30 on a 100 x 40 button
// gives 20.
double Button::focusRadius() const { return std::min(style_.radius, std::min(width(), height()) / 2.0); }

QSize Button::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // A full-width button may shrink horizontally to zero, while its minimum height stays the
  // hint's.
  return {style_.fullWidth ? 0 : hint.width(), hint.height()};
}

// Icon and label sit side by side, centred; the icon leads (right in a
// right-to-left layout).
QRectF Button::iconBox() const {
  const QRectF content = QRectF(rect()).marginsRemoved(QMarginsF(style_.padding));
  const double labelWidth = text().isEmpty() ? 0 : QFontMetricsF(labelFont()).horizontalAdvance(text());
  const double gap = text().isEmpty() ? 0 : style_.iconGap;
  // Example: icon 18, gap 8 and label 60 give a total of 86, centred in the content. In
  // right-to-left the icon box starts at left + 68.
  const double total = (icon_ ? style_.iconSize + gap : 0) + labelWidth;
  const double left = content.center().x() - total / 2;
  const double iconLeft = layoutDirection() == Qt::RightToLeft ? left + total - style_.iconSize : left;
  return {iconLeft, content.center().y() - style_.iconSize / 2, style_.iconSize, style_.iconSize};
}

void Button::placeSpinner() {
  if (!spinner_) return;
  // Uses the spinner's own size hint when it is valid, otherwise a square of spinnerSize rounded
  // up.
  const QSize size = spinner_->sizeHint().isValid()
                         ? spinner_->sizeHint()
                         : QSize(qCeil(style_.spinnerSize), qCeil(style_.spinnerSize));
  // With an icon, the spinner takes the icon's box and the label stays put. Without one, it
  // centres on the whole button.
  const QPointF centre = icon_ ? iconBox().center() : QRectF(rect()).center();
  spinner_->setGeometry(QRect(QPoint(qRound(centre.x() - size.width() / 2.0), qRound(centre.y() - size.height() / 2.0)),
                              size));
}

void Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const Corners corners = Corners::all(style_.radius);
  QBrush fill;
  // Fill precedence is the disabled fill (when disabled and given), then the gradient, then the
  // plain fill.
  if (!isEnabled() && style_.disabledFill) {
    fill = QBrush(*style_.disabledFill);
  } else if (style_.gradient) {
    fill = gradientBrush(*style_.gradient, box);
  } else {
    fill = QBrush(style_.fill);
  }
  paintBox(painter, box, corners, fill, style_.border);

  const QColor foreground = currentForeground();
  // Press and hover tint the box with the foreground at 12% and 4% opacity. Both are skipped when
  // disabled or loading, so a busy button gives no feedback.
  if (isEnabled() && !loading_ && (isDown() || underMouse())) {
    painter.fillPath(roundedPath(box, corners), withOpacity(foreground, isDown() ? 0.12 : 0.04));
  }
  if (loading_ && !icon_) return;  // the spinner stands for the whole content

  const QRectF icon = iconBox();
  // While loading the icon is not painted, because the spinner occupies its box.
  if (icon_ && !loading_) paintIcon(painter, icon, *icon_, style_.iconSize, foreground, layoutDirection() == Qt::RightToLeft);
  if (text().isEmpty()) return;
  const QRectF content = QRectF(rect()).marginsRemoved(QMarginsF(style_.padding));
  QRectF label = content;
  // With an icon, the label starts past the icon plus the gap and is aligned to its leading edge.
  // Without one, it spans the content and is centred.
  if (icon_) {
    if (layoutDirection() == Qt::RightToLeft) {
      label.setRight(icon.left() - style_.iconGap);
    } else {
      label.setLeft(icon.right() + style_.iconGap);
    }
  }
  painter.setFont(labelFont());
  painter.setPen(foreground);
  const Qt::Alignment align = icon_ ? QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) : Qt::AlignHCenter;
  drawTextIn(painter, label, align | Qt::AlignVCenter, text(), layoutDirection());
}

void Button::changeEvent(QEvent* event) {
  // Enabling or disabling swaps the foreground, so the spinner is recoloured. Direction and font
  // changes move the icon box and alter the size hint.
  if (event->type() == QEvent::EnabledChange) {
    if (auto* spinner = qobject_cast<Spinner*>(spinner_)) spinner->setColor(currentForeground());
    update();
  } else if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) {
    placeSpinner();
    updateGeometry();
    update();
  }
  // The base handler still runs for every event type.
  QAbstractButton::changeEvent(event);
}

void Button::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, then the spinner is recentred in the new rect.
  QAbstractButton::resizeEvent(event);
  placeSpinner();
}

void Button::mousePressEvent(QMouseEvent* event) {
  // While loading, presses are accepted and dropped, so QAbstractButton never goes down or emits
  // pressed.
  if (loading_) {
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
  if (loading_) {
    // The release also clears down, in case the press began before loading started.
    setDown(false);
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void Button::keyPressEvent(QKeyEvent* event) {
  // Auto-repeats of a held activation key fall through to the base handler.
  if (isActivationKey(event->key()) && !event->isAutoRepeat()) {
    event->accept();
    // The key is accepted even while loading, so it does not propagate to parent widgets.
    if (loading_) return;
    // Space presses down and clicks on release (as any button); Return and
    // Enter click at once.
    if (event->key() == Qt::Key_Space) {
      setDown(true);
    } else {
      click();
    }
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Button::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    event->accept();
    // Only a release that follows this button's own Space press clicks. If something cleared down
    // meanwhile, such as setLoading, nothing fires.
    if (!isDown()) return;
    setDown(false);
    if (!loading_) click();
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
}

}  // namespace quenvex::ui
