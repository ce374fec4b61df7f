/*
 * Builds the chat's input bar: a transparent text field and a round send button in one row, drawn
 * over a rounded translucent box. The field reports the height of its one to six lines in view,
 * and fitHeight fixes the field to that height plus padding each time the height changes. An event
 * filter on the field turns Ctrl+Return or Ctrl+Enter into sendRequested, as a click on the button
 * does. The bar only emits the request; text, setText and clear let its owner read and reset the
 * field.
 */
#include "screens/ai/chat_input_bar.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "screens/ai/chat_bubbles.h"
#include "ui/buttons.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

constexpr char32_t kSendIcon = 0xF57E;
constexpr int kInputMaxLines = 6;

}  // namespace

ChatInputBar::ChatInputBar(QWidget* parent) : QWidget(parent), field_(new ui::PlainTextArea), send_(new ui::Button) {
  setObjectName(QStringLiteral("chat_input_bar"));
  field_->setObjectName(QStringLiteral("chat_input_field"));
  field_->setFrameShape(QFrame::NoFrame);
  field_->setPlaceholderText(QStringLiteral("Type a message…"));
  field_->setFont(ui::textFont(15));
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  field_->setAutoFillBackground(false);
  field_->viewport()->setAutoFillBackground(false);
  field_->document()->setDocumentMargin(0);
  // These 8 px above and below are the 16 px that fitHeight adds to the view height.
  field_->setViewportMargins(0, 8, 0, 8);
  QPalette palette = field_->palette();
  // A transparent base lets the box that paintEvent draws show through the field.
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::PlaceholderText, ui::argb(kChatSecondaryText));
  field_->setPalette(palette);
  // The bar sees the field's key presses first, so a Ctrl+Return it consumes never reaches the
  // field.
  field_->installEventFilter(this);
  field_->setLinesInView(1, kInputMaxLines);
  connect(field_, &ui::PlainTextArea::viewHeightChanged, this, &ChatInputBar::fitHeight);

  send_->setObjectName(QStringLiteral("chat_send_button"));
  ui::ButtonStyle style;
  style.fill = ui::argb(kChatAssistantPurple);
  style.radius = 18;
  style.iconSize = 18;
  style.height = 36;
  send_->setButtonStyle(style);
  send_->setIcon(kSendIcon);
  send_->setFixedSize(36, 36);
  send_->setToolTip(QStringLiteral("Send"));
  connect(send_, &QAbstractButton::clicked, this, &ChatInputBar::sendRequested);

  auto* row = new QHBoxLayout(this);
  // Outer padding 16/4/16/16, inner 16/6/16/6.
  row->setContentsMargins(16 + 16, 4 + 6, 16 + 16, 16 + 6);
  row->setSpacing(8);
  row->addWidget(field_, 1, Qt::AlignBottom);
  row->addWidget(send_, 0, Qt::AlignBottom);
  // Sizes the field once at the start, before any viewHeightChanged has arrived.
  fitHeight();
}

QString ChatInputBar::text() const { return field_->toPlainText(); }

void ChatInputBar::setText(const QString& text) {
  field_->setPlainText(text);
  QTextCursor cursor = field_->textCursor();
  cursor.movePosition(QTextCursor::End);
  field_->setTextCursor(cursor);
}

void ChatInputBar::clear() { field_->clear(); }

int ChatInputBar::lineCount() const { return field_->linesInView().count; }

void ChatInputBar::fitHeight() {
  // As tall as the one to six lines in view, with the content padding.
  const int height = static_cast<int>(std::ceil(field_->viewHeight())) + 16;
  if (field_->height() != height) field_->setFixedHeight(height);
}

bool ChatInputBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return or keypad Enter without Control falls through to the field and makes a new line.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      emit sendRequested();
      // Consumed: the key is not passed on to the field, so no new line is added.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatInputBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box is inset by the outer padding the layout margins also hold, plus 0.75 px (half the 1.5
  // px border) so the stroke stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(16 + 0.75, 4 + 0.75, -16 - 0.75, -16 - 0.75);
  ui::paintBox(painter, box, ui::Corners::all(32), ui::withOpacity(Qt::white, 0.10),
               ui::Border{ui::withOpacity(Qt::white, 0.22), 1.5});
}

}  // namespace quenvex::screens
