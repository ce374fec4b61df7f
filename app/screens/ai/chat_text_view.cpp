/*
 * Renders one message's text from a QTextDocument. setContent fills the document and marks the
 * layout stale, layOut lays it out once per new width and collects the decorations drawn under the
 * text, and paintEvent draws those decorations and then the text with the current selection. The
 * mouse and key handlers keep the selection as two character positions, anchor_ and position_,
 * where -1 means no selection. selectedText and paintEvent both rebuild a QTextCursor from these
 * two positions. A left click that does not move, and that starts and ends on the same link, opens
 * that link; each release also copies the selection to the selection clipboard where the platform
 * has one.
 */
#include "screens/ai/chat_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>

#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

ChatTextView::ChatTextView(QWidget* parent) : QWidget(parent), document_(std::make_unique<ChatDocument>()) {
  setCursor(Qt::IBeamCursor);
  // Mouse tracking lets mouseMoveEvent switch the pointer shape over links while no button is
  // held.
  setMouseTracking(true);
  // Click focus lets the view receive Copy and Select All after it is clicked, without putting it
  // in the Tab order.
  setFocusPolicy(Qt::ClickFocus);
  // Undo history is off because this view never edits the text, and setContent replaces it whole.
  document_->setUndoRedoEnabled(false);
}

ChatTextView::~ChatTextView() = default;

void ChatTextView::setContent(const QString& text, bool markdown) {
  if (markdown) {
    setChatMarkdown(*document_, text);
  } else {
    setChatPlainText(*document_, text);
  }
  // A width of -1 can never equal a real width, so the next layOut rebuilds the layout and the
  // decorations. The old positions point into the old text, so the selection is dropped.
  laidOutFor_ = -1;
  anchor_ = position_ = -1;
  update();
}

double ChatTextView::layOut(double width) {
  // This is an exact compare, so calling layOut(300) twice sets the text width and rebuilds the
  // decorations only once.
  if (width != laidOutFor_) {
    document_->setTextWidth(width);
    laidOutFor_ = width;
    // The document lays out lazily: the boxes need every line in place.
    document_->size();
    decorations_ = chatDecorations(*document_);
  }
  // Both values are rounded up to whole pixels. For example, with lines up to 212.4 wide and a
  // code box ending at 280, a call with width 300 returns 280, and a call with width 200 returns
  // 200.
  double used = std::ceil(document_->idealWidth());
  // A code box spans the text's width, wider than its lines.
  for (const ChatDecoration& decoration : decorations_) used = std::max(used, std::ceil(decoration.rect.right()));
  return std::min(width, used);
}

double ChatTextView::contentHeight() const { return std::ceil(document_->size().height()); }

QString ChatTextView::selectedText() const {
  // Returns empty when nothing has been pressed yet or when the selection is collapsed to one
  // point.
  if (anchor_ < 0 || position_ < 0 || anchor_ == position_) return {};
  QTextCursor cursor(document_.get());
  cursor.setPosition(anchor_);
  cursor.setPosition(position_, QTextCursor::KeepAnchor);
  // QTextCursor separates blocks with U+2029, so mapping it to '\n' keeps the line breaks in
  // copied text.
  return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QString ChatTextView::linkAt(QPointF point) const { return document_->documentLayout()->anchorAt(point); }

int ChatTextView::positionAt(QPointF point) const {
  // FuzzyHit returns the nearest position even for a point past the end of a line, so dragging
  // beyond the text still selects up to its edge.
  return document_->documentLayout()->hitTest(point, Qt::FuzzyHit);
}

namespace {

// A small hooked arrow (↪) centred on the first text line of `box`: this part
// continues the line above.
void paintWrapMark(QPainter& painter, const QRectF& box) {
  const double size = 8;
  // Capping the height at 20 centres the mark on the first line even when the box is several lines
  // tall.
  const double centreY = box.top() + std::min(box.height(), 20.0) / 2;
  // The hook is 8 px wide and centred across the box: the tip sits 4 px right of centre and the
  // vertical stroke 4 px left of it.
  const QPointF tip(box.left() + (box.width() + size) / 2, centreY + size / 4);
  const QPointF top(tip.x() - size, centreY - size / 2);
  QPainterPath hook(top);
  hook.lineTo(top.x(), tip.y());
  hook.lineTo(tip);
  // The arrowhead is two 3 px strokes meeting at the tip.
  hook.moveTo(tip.x() - 3, tip.y() - 3);
  hook.lineTo(tip);
  hook.lineTo(tip.x() - 3, tip.y() + 3);
  // save and restore keep this pen and the empty brush from reaching the later decorations and the
  // text.
  painter.save();
  painter.setPen(QPen(ui::withOpacity(Qt::white, 0.45), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(hook);
  painter.restore();
}

}  // namespace

void ChatTextView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The text is laid out at the width the bubble gave; painting never lays out.
  if (laidOutFor_ < 0) layOut(width());
  // Decorations are drawn before the text so that boxes and bars sit beneath it.
  for (const ChatDecoration& decoration : decorations_) {
    switch (decoration.kind) {
      case ChatDecoration::Kind::CodeBlock:
        // The half-pixel inset keeps the 1 px border on pixel centres and inside the widget.
        ui::paintBox(painter, decoration.rect.adjusted(0.5, 0.5, -0.5, -0.5), ui::Corners::all(8),
                     ui::withOpacity(Qt::white, 0.10), ui::Border{ui::withOpacity(Qt::white, 0.18), 1});
        break;
      case ChatDecoration::Kind::QuoteBar:
        painter.fillRect(decoration.rect, ui::withOpacity(Qt::white, 0.18));
        break;
      case ChatDecoration::Kind::WrapMark:
        paintWrapMark(painter, decoration.rect);
        break;
    }
  }
  QAbstractTextDocumentLayout::PaintContext context;
  // White is the colour for any text whose format sets no colour of its own.
  context.palette.setColor(QPalette::Text, Qt::white);
  if (anchor_ >= 0 && position_ >= 0 && anchor_ != position_) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(document_.get());
    selection.cursor.setPosition(anchor_);
    selection.cursor.setPosition(position_, QTextCursor::KeepAnchor);
    selection.format.setBackground(ui::withOpacity(ui::argb(0xFFBFD7FF), 0.45));
    selection.format.setForeground(Qt::white);
    context.selections.append(selection);
  }
  document_->documentLayout()->draw(&painter, context);
}

void ChatTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // A press collapses any selection to the press point. It also clears dragged_ and records the
  // link under the pointer, so the release can tell a click from a drag.
  anchor_ = position_ = positionAt(event->position());
  dragged_ = false;
  pressedLink_ = linkAt(event->position());
  update();
}

void ChatTextView::mouseMoveEvent(QMouseEvent* event) {
  setCursor(linkAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  // Only a left-button drag that began with a press in this view extends the selection.
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return;
  const int position = positionAt(event->position());
  // dragged_ is set only when the position actually changes, so jitter within one character still
  // counts as a click on a link.
  if (position != position_) {
    position_ = position;
    dragged_ = true;
    update();
  }
}

void ChatTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The link opens only if the position never changed and the press and the release fall on the
  // same link target.
  if (!dragged_ && !pressedLink_.isEmpty() && pressedLink_ == linkAt(event->position())) {
    openChatLink(pressedLink_);
  }
  if (const QString selected = selectedText(); !selected.isEmpty()) {
    // The selection clipboard exists only on some platforms, so elsewhere this step is skipped.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection()) {
      clipboard->setText(selected, QClipboard::Selection);
    }
  }
  pressedLink_.clear();
}

void ChatTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  // This handler does not set pressedLink_, so the release that follows a double click copies the
  // word but never opens a link.
  QTextCursor cursor(document_.get());
  cursor.setPosition(positionAt(event->position()));
  cursor.select(QTextCursor::WordUnderCursor);
  anchor_ = cursor.anchor();
  position_ = cursor.position();
  update();
}

void ChatTextView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // Copy with nothing selected still consumes the key.
    if (const QString selected = selectedText(); !selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    anchor_ = 0;
    // characterCount counts the final paragraph separator, so "hi" gives 3 and the selection ends
    // at position 2.
    position_ = document_->characterCount() - 1;
    update();
    return;
  }
  // Other keys go to QWidget, which passes them on to the parent.
  QWidget::keyPressEvent(event);
}

void ChatTextView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
}

}  // namespace quenvex::screens
