/*
 * Shows a row of kLength digit boxes drawn over a hidden QLineEdit that holds the real text. Each
 * change of the line edit is filtered in onEdited, stored in code_ and announced through
 * codeChanged. paintEvent draws the boxes from code_ and activeBox. The event filter repaints on
 * the input's focus changes, and clicks on the row focus the input.
 */
#include "screens/auth/code_input.h"

#include <algorithm>

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "ui/painters.h"
#include "ui/text_field.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

constexpr double kBoxHeight = 56;
constexpr double kGap = 8;

}  // namespace

CodeInput::CodeInput(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent), input_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("email_verify_code"));
  input_->setObjectName(QStringLiteral("email_verify_code_input"));
  input_->setFrame(false);
  input_->setInputMethodHints(Qt::ImhDigitsOnly);
  input_->setContextMenuPolicy(Qt::NoContextMenu);
  input_->setAutoFillBackground(false);
  // The text, its selection and the cursor stay invisible; the boxes show the digits.
  QPalette clear = input_->palette();
  for (auto role : {QPalette::Text, QPalette::Base, QPalette::Window, QPalette::Highlight, QPalette::HighlightedText}) {
    clear.setColor(QPalette::All, role, Qt::transparent);
  }
  input_->setPalette(clear);
  input_->installEventFilter(this);
  // Focusing the row focuses the hidden input.
  setFocusProxy(input_);
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(input_, &QLineEdit::textChanged, this, &CodeInput::onEdited);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &CodeInput::restyle);
  restyle();
}

QString CodeInput::code() const { return code_; }

void CodeInput::clear() { input_->clear(); }

void CodeInput::focusInput() { input_->setFocus(Qt::OtherFocusReason); }

int CodeInput::activeBox() const {
  if (!input_->hasFocus()) return -1;
  // With 3 digits typed, box 3 (the fourth) is active; with 6, the index stays at 5, the last box.
  return std::min(static_cast<int>(code_.size()), kLength - 1);
}

// Six 48-wide boxes with five 8-pixel gaps give 328 by 56; the minimum halves the box width to
// 144.
QSize CodeInput::sizeHint() const { return {kLength * 48 + (kLength - 1) * static_cast<int>(kGap), static_cast<int>(kBoxHeight)}; }

QSize CodeInput::minimumSizeHint() const { return {kLength * 24, static_cast<int>(kBoxHeight)}; }

void CodeInput::onEdited(const QString& text) {
  static const ui::InputFilter digits = ui::digitsUpTo(kLength);
  const QString kept = digits(text);
  // Text the filter changed is written back. That re-enters this slot with the kept text, so the
  // steps below run only for filtered text.
  if (kept != text) {
    input_->setText(kept);  // comes back here with the kept text
    return;
  }
  // The cursor is pinned to the end, so new digits always append.
  input_->setCursorPosition(static_cast<int>(kept.size()));
  update();
  // codeChanged fires only when the kept text really differs from code_.
  if (kept == code_) return;
  code_ = kept;
  emit codeChanged(code_);
}

QRectF CodeInput::boxRect(int index) const {
  // At width 328 each box is (328 − 5·8) / 6 = 48. In right-to-left layouts index 0 takes slot 5,
  // the rightmost.
  const double boxWidth = (width() - (kLength - 1) * kGap) / kLength;
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  const int slot = rightToLeft ? kLength - 1 - index : index;
  return {slot * (boxWidth + kGap), 0, boxWidth, kBoxHeight};
}

void CodeInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(ui::textFont(22, 700));
  const int active = activeBox();
  for (int i = 0; i < kLength; ++i) {
    const QRectF box = boxRect(i);
    // Only the active box, which exists only while the input has the focus, gets the full-accent
    // 1.6 border.
    const ui::Border border = i == active ? ui::Border{accent_, 1.6} : ui::Border{ui::withOpacity(accent_, 0.20), 1.2};
    ui::paintBox(painter, box, ui::Corners::all(12), ui::withOpacity(Qt::white, 0.45), border);
    if (i < code_.size()) {
      painter.setPen(accent_);
      painter.drawText(box, Qt::AlignCenter, code_.mid(i, 1));
    }
  }
}

void CodeInput::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Out of sight (its caret would show through), yet shown and focusable.
  input_->setGeometry(-width(), 0, width(), height());
}

void CodeInput::mousePressEvent(QMouseEvent* event) {
  // A disabled row still accepts the click but does not take the focus.
  if (isEnabled()) focusInput();
  event->accept();
}

void CodeInput::changeEvent(QEvent* event) {
  // Box positions depend on the layout direction and on being enabled, so both changes repaint.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange) update();
  QWidget::changeEvent(event);
}

bool CodeInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        update();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CodeInput::restyle() {
  input_->setFont(ui::textFont(22));
  update();
}

}  // namespace quenvex::screens
