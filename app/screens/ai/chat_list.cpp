/*
 * Keeps the conversation's rows in a content widget that this class lays out itself. setItems
 * matches incoming groups to existing rows by id, creating or deleting the rest; relayout then
 * stacks rows, the optional notice and the typing bubble from top to bottom at the viewport's
 * width and sizes the content. showRowsNearView hides rows more than a viewport away from the
 * visible part and runs after every scroll and layout. scrollToBottom waits one event-loop turn,
 * then the animation moves the scroll bar from where it was to the end.
 */
#include "screens/ai/chat_list.h"

#include <algorithm>

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include "screens/ai/chat_bubbles.h"
#include "screens/ai/chat_notice.h"
#include "ui/animation.h"

namespace quenvex::screens {

namespace {

constexpr int kChatListPadX = 16;
constexpr int kChatListPadY = 8;

QEasingCurve chatEaseOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // Control points (0,0) and (0.58,1): the scroll starts fast and slows into the end.
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

}  // namespace

ChatList::ChatList(QWidget* parent)
    : QScrollArea(parent),
      content_(new QWidget),
      typing_(new TypingBubble(content_)),
      notice_(new ChatNoticeRow(content_)),
      scroll_(new ui::Animation(std::chrono::milliseconds(300), chatEaseOut(), this)) {
  setObjectName(QStringLiteral("chat_list"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // relayout sets the content's size; the scroll area does not resize it.
  setWidgetResizable(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
  setWidget(content_);
  content_->setAutoFillBackground(false);  // the page's gradient shows through
  typing_->hide();
  notice_->hide();
  content_->installEventFilter(this);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatList::showRowsNearView);
  // The target is read on every step, so content that grows during the animation still ends at the
  // new bottom. From 100 towards a maximum of 500 at value 0.5 this sets 100 + 200 = 300.
  connect(scroll_, &ui::Animation::changed, this, [this] {
    const int target = verticalScrollBar()->maximum();
    verticalScrollBar()->setValue(scrollFrom_ + static_cast<int>(std::lround((target - scrollFrom_) * scroll_->value())));
  });
}

bool ChatList::isScrollAnimating() const { return scroll_->isRunning() || scrollPending_; }

void ChatList::setItems(const QList<app::ChatMessage>& groups, bool typing, const std::optional<ChatNotice>& notice) {
  // Ids are not unique in memory (two lines of one sender in a millisecond),
  // so every row with an id is kept for reuse, each at most once.
  std::multimap<QString, ChatBubbleRow*> byId;
  for (ChatBubbleRow* row : rows_) byId.emplace(row->message().id, row);
  QList<ChatBubbleRow*> rows;
  rows.reserve(groups.size());
  for (const app::ChatMessage& group : groups) {
    if (auto found = byId.find(group.id); found != byId.end()) {
      ChatBubbleRow* row = found->second;
      byId.erase(found);
      // An unchanged row is left as it is; a changed one lays only its text out again.
      if (!(row->message() == group)) row->setMessage(group);
      rows.append(row);
    } else {
      // Shown once near the view (showRowsNearView): showing all of a long
      // history at once polishes every row and its text.
      rows.append(new ChatBubbleRow(group, content_));
    }
  }
  // Rows no group matched are hidden now and freed once control returns to the event loop.
  for (auto& [id, row] : byId) row->deleteLater(), row->hide();
  rows_ = rows;
  typing_->setVisible(typing);
  // Out-of-range positions are clamped: beforeGroup 9 with 5 rows places the notice after the last
  // row, a negative one before the first.
  noticeBefore_ = notice ? std::clamp<qsizetype>(notice->beforeGroup, 0, rows_.size()) : -1;
  if (notice) notice_->setText(notice->text);
  notice_->setVisible(notice.has_value());
  laidOutWidth_ = -1;
  relayout();
}

void ChatList::relayout() {
  const int width = viewport()->width();
  int y = kChatListPadY;
  // Never negative when the viewport is narrower than the side padding.
  const int rowWidth = std::max(0, width - 2 * kChatListPadX);
  const auto placeNotice = [&] {
    const int height = notice_->heightForWidth(rowWidth);
    notice_->setGeometry(kChatListPadX, y, rowWidth, height);
    y += height;
  };
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    // The notice takes its place before row i; noticeBefore_ of -1 never matches, so no notice is
    // placed.
    if (i == noticeBefore_) placeNotice();
    const int height = rows_[i]->heightForWidth(rowWidth);
    rows_[i]->setGeometry(kChatListPadX, y, rowWidth, height);
    y += height;
  }
  // A notice after the last group, which the loop never reached.
  if (noticeBefore_ == rows_.size()) placeNotice();
  // Visibility relative to the content, so the typing bubble is placed even while the list itself
  // is not shown.
  if (typing_->isVisibleTo(content_)) {
    typing_->setGeometry(kChatListPadX, y, rowWidth, typing_->height());
    y += typing_->height();
  }
  // Content height is everything stacked plus the bottom padding.
  content_->resize(width, y + kChatListPadY);
  laidOutWidth_ = width;
  showRowsNearView();
}

void ChatList::showRowsNearView() {
  // A screen above and below the view stays shown, so a scroll step never
  // meets an unpolished row.
  const int top = verticalScrollBar()->value() - viewport()->height();
  const int bottom = verticalScrollBar()->value() + 2 * viewport()->height();
  for (ChatBubbleRow* row : rows_) {
    const bool near = row->geometry().bottom() >= top && row->geometry().top() <= bottom;
    if (near != row->isVisibleTo(content_)) row->setVisible(near);
  }
}

void ChatList::scrollToBottom() {
  // After the next frame, once the new item has its place.
  if (scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    scrollFrom_ = verticalScrollBar()->value();
    // Nothing to scroll, or already at the end: no animation starts.
    if (verticalScrollBar()->maximum() <= scrollFrom_) return;
    scroll_->setProgress(0);
    scroll_->forward();
  });
}

void ChatList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (viewport()->width() != laidOutWidth_) {
    // Read before relayout changes the maximum, so a list showing its end still shows it at the
    // new width.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    relayout();
    if (atBottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  }
  // Runs even when the width is unchanged.
  showRowsNearView();  // a taller view reaches more rows
}

bool ChatList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutDirectionChange) {
    laidOutWidth_ = -1;
    relayout();
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace quenvex::screens
