#pragma once
// The pieces of a conversation: one (grouped) message as a bubble row, and
// the assistant's typing indicator. None of them holds conversation state.
#include <QWidget>

#include "services/ai/chat_message.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

class ChatTextView;

inline constexpr quint32 kChatAssistantPurple = 0xFF6B63C8;
inline constexpr quint32 kChatOwnBubble = 0xFF6E69E8;
inline constexpr quint32 kChatAssistantBubble = 0xFF3A3462;
inline constexpr quint32 kChatSecondaryText = 0xFF666688;
inline constexpr char32_t kAssistantIcon = 0xF596;

// How far a jumping dot is raised (0..5 px) at `progress` of the 900 ms
// cycle, for its `phase` (0, 1/3, 2/3).
double jumpingDotLift(double progress, double phase);

class ChatBubbleRow : public QWidget {
  Q_OBJECT
 public:
  explicit ChatBubbleRow(const app::ChatMessage& message, QWidget* parent = nullptr);

  // A group that grew keeps its row: only the text is laid out again.
  void setMessage(const app::ChatMessage& message);
  const app::ChatMessage& message() const { return message_; }
  ChatTextView* textView() const { return text_; }
  QRect bubbleRect() const { return bubble_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Lays the text out for the row's `width` and places the bubble.
  QRect bubbleFor(int width) const;

  app::ChatMessage message_;
  QString timeLabel_;
  ChatTextView* text_;
  QRect bubble_;
};

class TypingBubble : public QWidget {
  Q_OBJECT
 public:
  explicit TypingBubble(QWidget* parent = nullptr);
  ui::Animation* animation() const { return animation_; }
  // The dots' lifts now, in order (tests read them).
  std::array<double, 3> lifts() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ui::Animation* animation_;
};

// The avatar the assistant's rows start with.
void paintAssistantAvatar(QPainter& painter, const QRectF& box);

}  // namespace quenvex::screens
