#pragma once
// The conversation's scrolling list: one bubble row per grouped message, a
// notice line where the page puts one and, while the page waits, the typing
// indicator as the last item. Rows are kept
// between updates (a grown group only lays its text out again), so a new
// message costs one layout, not one per message. Only the rows in or near
// the view are shown.
#include <map>
#include <optional>

#include <QList>
#include <QScrollArea>

#include "services/ai/chat_message.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

class ChatBubbleRow;
class ChatNoticeRow;
class TypingBubble;

// A line of the page's own among the messages, before group `beforeGroup`
// (the number of groups: after the last).
struct ChatNotice {
  QString text;
  qsizetype beforeGroup = 0;
};

class ChatList : public QScrollArea {
  Q_OBJECT
 public:
  explicit ChatList(QWidget* parent = nullptr);

  void setItems(const QList<app::ChatMessage>& groups, bool typing, const std::optional<ChatNotice>& notice = std::nullopt);
  // Animates to the end in 300 ms with an ease-out, after the next layout.
  void scrollToBottom();
  QList<ChatBubbleRow*> rows() const { return rows_; }
  TypingBubble* typing() const { return typing_; }
  // Shown only while the page gives a notice.
  ChatNoticeRow* notice() const { return notice_; }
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
  ChatNoticeRow* notice_;
  qsizetype noticeBefore_ = -1;  // -1: no notice
  int laidOutWidth_ = -1;
  ui::Animation* scroll_;
  int scrollFrom_ = 0;
  bool scrollPending_ = false;
};

}  // namespace quenvex::screens
