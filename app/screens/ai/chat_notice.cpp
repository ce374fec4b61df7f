/*
 * Draws a notice row as a rounded, tinted box around a centred, wrapped text label, and reports
 * its height for a given width. boxFor is the one place the box is worked out: setText,
 * resizeEvent and paintEvent each call it with the current width, so the label's geometry and the
 * painted box stay in step, and heightForWidth adds the outer margins above and below it.
 */
#include "screens/ai/chat_notice.h"

#include <algorithm>

#include <QPainter>

#include "ui/painters.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

constexpr int kNoticeMargin = 8;  // above and below the box
constexpr int kNoticePadX = 14;
constexpr int kNoticePadY = 8;
constexpr int kNoticeMaxWidth = 440;
constexpr quint32 kNoticeColour = 0xFFFFB4A8;  // the page's failure colour

}  // namespace

ChatNoticeRow::ChatNoticeRow(QWidget* parent)
    : QWidget(parent), text_(new ui::Text({}, {.color = ui::argb(kNoticeColour), .size = 13, .lineHeight = 1.35}, this)) {
  setObjectName(QStringLiteral("chat_store_notice"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  text_->setAlignment(Qt::AlignHCenter);
}

QString ChatNoticeRow::text() const { return text_->text(); }

void ChatNoticeRow::setText(const QString& text) {
  if (text == text_->text()) return;
  text_->setText(text);
  setAccessibleName(text);
  updateGeometry();
  text_->setGeometry(boxFor(width()).adjusted(kNoticePadX, kNoticePadY, -kNoticePadX, -kNoticePadY));
  update();
}

QRect ChatNoticeRow::boxFor(int width) const {
  // The text may use the row's width capped at 440, less both paddings, but never less than 40: a
  // 300-wide row gives 300-28=272, a 1000-wide row 440-28=412, a 50-wide row 40.
  const int room = std::max(40, std::min(width, kNoticeMaxWidth) - 2 * kNoticePadX);
  // A short text shrinks the box to its own width instead of filling the room.
  const int textWidth = std::min(room, text_->sizeHint().width());
  const int boxWidth = textWidth + 2 * kNoticePadX;
  return {(width - boxWidth) / 2, kNoticeMargin, boxWidth, text_->heightForWidth(textWidth) + 2 * kNoticePadY};
}

int ChatNoticeRow::heightForWidth(int width) const { return boxFor(width).height() + 2 * kNoticeMargin; }

QSize ChatNoticeRow::sizeHint() const { return QSize(320, heightForWidth(width() > 0 ? width() : 320)); }

void ChatNoticeRow::resizeEvent(QResizeEvent*) {
  text_->setGeometry(boxFor(width()).adjusted(kNoticePadX, kNoticePadY, -kNoticePadX, -kNoticePadY));
}

void ChatNoticeRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, QRectF(boxFor(width())).adjusted(0.5, 0.5, -0.5, -0.5), ui::Corners::all(12),
               ui::withOpacity(Qt::white, 0.06), ui::Border{ui::withOpacity(ui::argb(kNoticeColour), 0.35), 1});
}

}  // namespace quenvex::screens
