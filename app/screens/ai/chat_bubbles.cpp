/*
 * Lays out and paints chat rows: a message bubble with its text in a child text view, the
 * assistant's avatar and a meta line of dots and time, plus a typing bubble with three jumping
 * dots. bubbleFor derives the bubble from the row width and feeds heightForWidth, resizeEvent and
 * changeEvent. paintEvent reads the bubble_ cached by the last two, so a row paints correctly only
 * after it has been resized. Placement swaps sides in right-to-left layouts.
 */
#include "screens/ai/chat_bubbles.h"

#include <array>
#include <cmath>
#include <numbers>

#include <QEvent>
#include <QPainter>

#include "screens/ai/chat_text_view.h"
#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

constexpr int kRowPadding = 4;
constexpr int kAvatarSize = 28;
constexpr int kAvatarGap = 8;
constexpr int kOwnGap = 4;
constexpr int kBubblePadX = 16;
constexpr int kBubblePadY = 11;
constexpr int kMetaGap = 5;
constexpr int kMetaIndent = 36;

ui::TextStyle metaStyle() { return {.color = ui::argb(kChatSecondaryText), .size = 11}; }
ui::TextStyle dotsStyle() { return {.color = ui::argb(kChatSecondaryText), .size = 10, .letterSpacing = 2}; }

// Rounded up so row heights stay whole pixels.
int metaHeight() { return static_cast<int>(std::ceil(QFontMetricsF(ui::fontOf(metaStyle())).height())); }

// The bubble's corners: 20, but 4 at the bottom on the sender's side.
ui::Corners bubbleCorners(bool senderOnRight) {
  ui::Corners corners = ui::Corners::all(20);
  (senderOnRight ? corners.bottomRight : corners.bottomLeft) = 4;
  return corners;
}

}  // namespace

double jumpingDotLift(double progress, double phase) {
  const double s = std::sin(2 * std::numbers::pi * (progress - phase));
  return s > 0 ? 5 * s : 0;
}

void paintAssistantAvatar(QPainter& painter, const QRectF& box) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::argb(kChatAssistantPurple));
  painter.drawEllipse(box);
  ui::paintIcon(painter, box, kAssistantIcon, 13, QColor(Qt::white));
}

ChatBubbleRow::ChatBubbleRow(const app::ChatMessage& message, QWidget* parent)
    : QWidget(parent), text_(new ChatTextView(this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMessage(message);
}

void ChatBubbleRow::setMessage(const app::ChatMessage& message) {
  // The text view is refilled only when the text or the side changes, or while it holds nothing
  // yet. A new time alone skips the costly relayout.
  const bool textChanged = message.text != message_.text || message.isMe != message_.isMe || text_->plainText().isEmpty();
  message_ = message;
  timeLabel_ = message.timeLabel();
  if (textChanged) text_->setContent(message.text, !message.isMe);
  updateGeometry();
  update();
}

QRect ChatBubbleRow::bubbleFor(int width) const {
  const int side = message_.isMe ? kOwnGap : kAvatarSize + kAvatarGap;
  // The text width never drops below 40. For example, an assistant row 320 wide gives 320 − 36 −
  // 32 = 252.
  const int maxText = std::max(40, width - side - 2 * kBubblePadX);
  // The bubble shrinks to the width the text actually uses, not the maximum it was offered.
  const int textWidth = static_cast<int>(std::ceil(text_->layOut(maxText)));
  const int bubbleWidth = textWidth + 2 * kBubblePadX;
  const int bubbleHeight = static_cast<int>(text_->contentHeight()) + 2 * kBubblePadY;
  // Own messages sit at the end of the row, the assistant's at its start.
  const bool onRight = message_.isMe != (layoutDirection() == Qt::RightToLeft);
  const int x = onRight ? width - side - bubbleWidth : side;
  return QRect(x, kRowPadding, bubbleWidth, bubbleHeight);
}

int ChatBubbleRow::heightForWidth(int width) const {
  // 4 + bubble + 5 + meta height + 4.
  return kRowPadding + bubbleFor(width).height() + kMetaGap + metaHeight() + kRowPadding;
}

// The row measures itself at 320 until it has a width of its own.
QSize ChatBubbleRow::sizeHint() const { return QSize(320, heightForWidth(width() > 0 ? width() : 320)); }

void ChatBubbleRow::resizeEvent(QResizeEvent*) {
  // Caches the bubble for paintEvent and places the text view inside the padding.
  bubble_ = bubbleFor(width());
  text_->setGeometry(bubble_.adjusted(kBubblePadX, kBubblePadY, -kBubblePadX, -kBubblePadY));
}

void ChatBubbleRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A direction flip moves the bubble to the other side without any resize, so the geometry is
  // redone here.
  if (event->type() == QEvent::LayoutDirectionChange) {
    bubble_ = bubbleFor(width());
    text_->setGeometry(bubble_.adjusted(kBubblePadX, kBubblePadY, -kBubblePadX, -kBubblePadY));
    update();
  }
}

void ChatBubbleRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool onRight = message_.isMe != rtl;
  if (!message_.isMe) {
    // The avatar sits at the row's start edge. The +1 is needed because QRect::bottom() is one
    // pixel above the true bottom, and it lines the avatar's bottom up with the bubble's.
    const double x = rtl ? width() - kAvatarSize : 0;
    paintAssistantAvatar(painter, QRectF(x, bubble_.bottom() + 1 - kAvatarSize, kAvatarSize, kAvatarSize));
  }
  ui::paintBox(painter, bubble_, bubbleCorners(onRight), ui::argb(message_.isMe ? kChatOwnBubble : kChatAssistantBubble));

  // The meta line: "•••" and the time for the assistant, the time alone for own ones.
  const int top = bubble_.bottom() + 1 + kMetaGap;
  const QFont timeFont = ui::fontOf(metaStyle());
  const QFont dotsFont = ui::fontOf(dotsStyle());
  const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(timeLabel_);
  // The 6 is the gap between the dots and the time. It is subtracted again when the dots' own rect
  // is sized.
  const double dotsWidth = message_.isMe ? 0 : QFontMetricsF(dotsFont).horizontalAdvance(QStringLiteral("•••")) + 6;
  const double lineWidth = dotsWidth + timeWidth;
  const double indent = message_.isMe ? 0 : kMetaIndent;
  // Own lines end kOwnGap from the edge, under their bubble. Assistant lines start past the 36 px
  // indent on the avatar's side.
  const double start = onRight ? width() - indent - lineWidth - (message_.isMe ? kOwnGap : 0) : indent;
  const QRectF line(start, top, lineWidth, metaHeight());
  painter.setPen(ui::argb(kChatSecondaryText));
  if (!message_.isMe) {
    painter.setFont(dotsFont);
    // In right-to-left layouts the dots take the line's right end, and the time takes the left
    // (see the matching branch below).
    const QRectF dots = rtl ? QRectF(line.right() - dotsWidth + 6, top, dotsWidth - 6, line.height())
                            : QRectF(line.left(), top, dotsWidth - 6, line.height());
    painter.drawText(dots, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("•••"));
  }
  painter.setFont(timeFont);
  const QRectF time = rtl && !message_.isMe ? QRectF(line.left(), top, timeWidth, line.height())
                                            : QRectF(line.right() - timeWidth, top, timeWidth, line.height());
  painter.drawText(time, Qt::AlignVCenter | Qt::AlignLeft, timeLabel_);
}

TypingBubble::TypingBubble(QWidget* parent)
    : QWidget(parent), animation_(new ui::Animation(std::chrono::milliseconds(900), QEasingCurve::Linear, this)) {
  setObjectName(QStringLiteral("chat_typing_indicator"));
  setAccessibleName(QStringLiteral("Assistant is typing"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // 48 = 4 + 40 + 4, where 40 is the bubble height 12·2 + 16.
  setFixedHeight(kRowPadding + 40 + kRowPadding);
  connect(animation_, &ui::Animation::changed, this, qOverload<>(&QWidget::update));
}

std::array<double, 3> TypingBubble::lifts() const {
  const double progress = animation_->progress();
  // Phases a third of a cycle apart make the dots rise one after another.
  return {jumpingDotLift(progress, 0), jumpingDotLift(progress, 1.0 / 3), jumpingDotLift(progress, 2.0 / 3)};
}

QSize TypingBubble::sizeHint() const { return QSize(kAvatarSize + kAvatarGap + 66, kRowPadding * 2 + 40); }

// The animation runs only while the bubble is visible.
void TypingBubble::showEvent(QShowEvent*) { animation_->repeat(); }
void TypingBubble::hideEvent(QHideEvent*) { animation_->stop(); }

void TypingBubble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // 66 = 18 px of padding on each side plus three 10 px dot slots.
  const int bubbleWidth = 18 * 2 + 30;
  const int bubbleHeight = 12 * 2 + 16;
  const double avatarX = rtl ? width() - kAvatarSize : 0;
  const double bubbleX = rtl ? width() - kAvatarSize - kAvatarGap - bubbleWidth : kAvatarSize + kAvatarGap;
  const QRectF bubble(bubbleX, kRowPadding, bubbleWidth, bubbleHeight);
  // QRectF::bottom() is exact, so no +1 is needed here, unlike in the message row.
  paintAssistantAvatar(painter, QRectF(avatarX, bubble.bottom() - kAvatarSize, kAvatarSize, kAvatarSize));
  // The assistant counts as the sender on the right only in right-to-left layouts, so rtl picks
  // the sharp corner.
  ui::paintBox(painter, bubble, bubbleCorners(rtl), ui::argb(kChatAssistantBubble));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::withOpacity(Qt::white, 0.78));
  const auto dotLifts = lifts();
  for (int i = 0; i < 3; ++i) {
    const QRectF box(bubble.left() + 18 + i * 10, bubble.top() + 12, 10, 16);
    // Each 6 px dot rests 6 px above its slot's bottom and rises by its lift, up to 5 px.
    painter.drawEllipse(QRectF(box.center().x() - 3, box.bottom() - 6 - dotLifts[i], 6, 6));
  }
}

}  // namespace quenvex::screens
