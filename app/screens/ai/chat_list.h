#pragma once
// The conversation's scrolling list: one bubble row per grouped message and,
// while the page waits, the typing indicator as the last item. Rows are kept
// between updates (a grown group only lays its text out again), so a new
// message costs one layout, not one per message. Only the rows in or near
// the view are shown.
#include <map>

#include <QList>
#include <QScrollArea>

#include "services/ai/chat_message.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

class ChatBubbleRow;
class TypingBubble;

class ChatList : public QScrollArea {
  Q_OBJECT
 public:
  explicit ChatList(QWidget* parent = nullptr);

  void setItems(const QList<app::ChatMessage>& groups, bool typing);
  // Animates to the end in 300 ms with an ease-out, after the next layout.
  void scrollToBottom();
  QList<ChatBubbleRow*> rows() const { return rows_; }
  TypingBubble* typing() const { return typing_; }
  bool isScrollAnimating() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  // Rows far from the view stay hidden: they cost nothing to show or paint.
  void showRowsNearView();

  QWidget* content_;
  QList<ChatBubbleRow*> rows_;
  TypingBubble* typing_;
  int laidOutWidth_ = -1;
  ui::Animation* scroll_;
  int scrollFrom_ = 0;
  bool scrollPending_ = false;
};

}  // namespace quenvex::screens
