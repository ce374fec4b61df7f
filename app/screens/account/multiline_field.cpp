/*
 * Wraps a ui::PlainTextArea child and paints around it the filled, outlined box, the label, the
 * prefix icon and the error line. The height is fixed and derived from the style's padding, the
 * floating label's height, the text area's view height and, when present, the error line. refit()
 * recomputes and applies that height whenever text, view height, style or error change, then
 * place() positions the text area inside the box, mirrored for right to left. The label floats
 * while the input has focus or text; focus changes and empty/non-empty switches repaint it.
 */
#include "screens/account/multiline_field.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "ui/icons.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

// The floating label uses the label font at 75% size.
constexpr double kMultilineLabelScale = 0.75;
constexpr double kMultilineLabelGap = 4;
constexpr double kMultilineIconGap = 12;
constexpr double kMultilineErrorGap = 6;

}  // namespace

MultilineField::MultilineField(int minLines, int maxLines, QWidget* parent)
    : QWidget(parent), minLines_(minLines), maxLines_(maxLines), input_(new ui::PlainTextArea(this)) {
  input_->setFrameShape(QFrame::NoFrame);
  input_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  input_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // No document margin, so the text starts exactly where place() puts the text area.
  input_->document()->setDocumentMargin(0);
  input_->viewport()->setAutoFillBackground(false);
  input_->setAutoFillBackground(false);
  // A transparent base lets the box fill painted by this widget show through the text area.
  QPalette clear = input_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  input_->setPalette(clear);
  // The filter sees the input's focus events, which repaint the label and border.
  input_->installEventFilter(this);
  input_->setLinesInView(minLines_, maxLines_);
  connect(input_, &ui::PlainTextArea::viewHeightChanged, this, &MultilineField::refit);
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    refit();
    // The label rests in an empty field and floats above a text. Nothing
    // else of the box follows the text but its height, and a new height
    // draws the box anew; a key otherwise redraws only what it changed.
    const bool empty = input_->document()->isEmpty();
    if (empty == wasEmpty_) return;
    wasEmpty_ = empty;
    // A repaint is needed only when the field switches between empty and non-empty, because that
    // moves the label.
    update();
  });
  // Width follows the layout, and refit() sets the height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Focus given to the field, for example by Tab, lands in the text area.
  setFocusProxy(input_);
}

// A new font changes the line height, so the area first fits its lines and the field then refits
// its own height.
void MultilineField::setFieldStyle(const ui::TextFieldStyle& style) {
  style_ = style;
  input_->setFont(ui::fontOf(style_.text));
  QPalette palette = input_->palette();
  palette.setColor(QPalette::Text, style_.text.color);
  // The base is set transparent again because this palette was copied from the input.
  palette.setColor(QPalette::Base, Qt::transparent);
  input_->setPalette(palette);
  input_->fitLines();
  refit();
}

void MultilineField::setLabel(QString label) {
  label_ = std::move(label);
  update();
}

// An icon moves the start of the text area, so the area is placed again as well as repainted.
void MultilineField::setPrefixIcon(char32_t codePoint) {
  prefix_ = codePoint;
  place();
  update();
}

// An unchanged error skips the relayout; a new or cleared one adds or removes the error line's
// height.
void MultilineField::setErrorText(std::optional<QString> error) {
  if (error_ == error) return;
  error_ = std::move(error);
  refit();
  update();
}

QString MultilineField::text() const { return input_->toPlainText(); }
void MultilineField::setText(const QString& text) { input_->setPlainText(text); }

bool MultilineField::labelFloats() const { return input_->hasFocus() || !input_->document()->isEmpty(); }

double MultilineField::lineHeight() const { return QFontMetricsF(input_->font()).lineSpacing(); }

double MultilineField::floatingLabelHeight() const {
  return QFontMetricsF(ui::fontOf(style_.label, kMultilineLabelScale)).height();
}

double MultilineField::textHeight() const { return input_->viewHeight(); }

// Room for the floating label is always kept, even while it rests in the field. For example,
// padding 14, a label 15 high and a 140-pixel view give 14+15+4+140+14 = 187.
double MultilineField::boxHeight() const {
  return style_.padding.top() + floatingLabelHeight() + kMultilineLabelGap + textHeight() +
         style_.padding.bottom();
}

double MultilineField::errorHeight() const {
  return error_ ? kMultilineErrorGap + QFontMetricsF(ui::fontOf(style_.error)).height() : 0;
}

// The height is rounded up. For example, 187 plus an error line of 6 + 16 gives 209.
QSize MultilineField::sizeHint() const { return {240, static_cast<int>(std::ceil(boxHeight() + errorHeight()))}; }
QSize MultilineField::minimumSizeHint() const { return {120, sizeHint().height()}; }

// setFixedHeight runs only when the height actually differs, so an unchanged height does not start
// another layout pass.
void MultilineField::refit() {
  const int height = sizeHint().height();
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  place();
}

// For example, width 300, padding 14 and a 24-pixel icon give start 14+24+12 = 50 and end 286. In
// right to left, moveLeft(300-286) moves the area to 14..250.
void MultilineField::place() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double start = style_.padding.left();
  if (prefix_) start += style_.iconSize + kMultilineIconGap;
  const double end = width() - style_.padding.right();
  const double top = style_.padding.top() + floatingLabelHeight() + kMultilineLabelGap;
  QRectF area(start, top, std::max(0.0, end - start), textHeight());
  if (rtl) area.moveLeft(width() - area.right());
  // As high as the lines want, whatever fraction of a pixel the field starts at.
  QRect aligned = area.toAlignedRect();
  // The height is rounded up on its own, so a fractional top does not cut off a line.
  aligned.setHeight(static_cast<int>(std::ceil(area.height())));
  input_->setGeometry(aligned);
}

void MultilineField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), boxHeight());
  const bool focused = input_->hasFocus();
  std::optional<ui::Border> border = error_ ? (focused ? style_.focusedErrorBorder : style_.errorBorder)
                                            : (focused ? style_.focusedBorder : style_.enabledBorder);
  // A state with no border of its own uses the resting style border.
  if (!border) border = style_.border;
  ui::paintBox(painter, box, ui::Corners::all(style_.radius), style_.fill, border);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const auto mirrored = [&](QRectF rect) {
    if (rtl) rect.moveLeft(width() - rect.right());
    return rect;
  };
  if (prefix_) {
    // The icon is centred on the box alone, not on the box plus error line.
    const QRectF icon(style_.padding.left(), box.center().y() - style_.iconSize / 2, style_.iconSize, style_.iconSize);
    ui::paintIcon(painter, mirrored(icon), *prefix_, style_.iconSize, style_.prefixIconColor, rtl);
  }
  const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignVCenter;
  if (error_) {
    painter.setFont(ui::fontOf(style_.error));
    painter.setPen(style_.error.color);
    // The error line sits 6 pixels below the box, across the padded width.
    const QRectF line(style_.padding.left(), box.bottom() + kMultilineErrorGap,
                      width() - style_.padding.left() - style_.padding.right(), errorHeight() - kMultilineErrorGap);
    ui::drawTextIn(painter, line, leading, *error_, layoutDirection());
  }
  if (label_.isEmpty()) return;
  double start = style_.padding.left() + (prefix_ ? style_.iconSize + kMultilineIconGap : 0);
  const double span = std::max(0.0, width() - style_.padding.right() - start);
  if (labelFloats()) {
    painter.setFont(ui::fontOf(style_.label, kMultilineLabelScale));
    painter.setPen(style_.label.color);
    ui::drawTextIn(painter, mirrored(QRectF(start, style_.padding.top(), span, floatingLabelHeight())), leading, label_,
                   layoutDirection());
  } else {
    painter.setFont(ui::fontOf(style_.label));
    painter.setPen(style_.label.color);
    // The resting label takes the text area's rect cut to one line's height, so it sits on the
    // first line.
    ui::drawTextIn(painter, mirrored(QRectF(input_->geometry()).adjusted(0, 0, 0, -(input_->height() - lineHeight()))),
                   leading, label_, layoutDirection());
  }
}

// place() depends on the width, so every resize places the text area again.
void MultilineField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refit();
}

bool MultilineField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void MultilineField::changeEvent(QEvent* event) {
  // Only the text area's position depends on direction; painting mirrors itself at paint time.
  if (event->type() == QEvent::LayoutDirectionChange) place();
  QWidget::changeEvent(event);
}

void MultilineField::mousePressEvent(QMouseEvent* event) {
  // A press on the box's padding or label puts the cursor in the text area.
  input_->setFocus(Qt::MouseFocusReason);
  event->accept();
}

}  // namespace quenvex::screens
