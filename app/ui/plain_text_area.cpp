#include "ui/plain_text_area.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace quenvex::ui {

namespace {

// The text a paste or drop may put in: none unless the source holds a
// non-empty plain text.
QString insertableText(const QMimeData* source) {
  if (!source || !source->hasText()) return {};
  return source->text();
}

// A line's share of its block's height, as the field's layout stacks them.
double stackedHeight(const QTextLine& line) {
  return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0.0);
}

// The rows of a block as the field shows them. A block without lines is not
// laid out yet: the field's layout does it on this request, at the field's
// width, and keeps the result.
int rowsOf(const QTextBlock& block) {
  if (!block.isValid()) return 0;
  if (block.layout()->lineCount() == 0) block.document()->documentLayout()->blockBoundingRect(block);
  return block.isVisible() ? block.layout()->lineCount() : 0;
}

// One line of the text: a row of a block.
struct Row {
  QTextBlock block;
  int line = 0;

  double height() const { return stackedHeight(block.layout()->lineAt(line)); }
  int firstLine() const { return block.firstLineNumber() + line; }
  bool operator<(const Row& other) const {
    return block.position() < other.block.position() || (block == other.block && line < other.line);
  }
};

bool stepDown(Row& row) {
  if (row.line + 1 < rowsOf(row.block)) {
    ++row.line;
    return true;
  }
  for (QTextBlock next = row.block.next(); next.isValid(); next = next.next()) {
    if (rowsOf(next) > 0) {
      row = {next, 0};
      return true;
    }
  }
  return false;
}

bool stepUp(Row& row) {
  if (row.line > 0) {
    --row.line;
    return true;
  }
  for (QTextBlock previous = row.block.previous(); previous.isValid(); previous = previous.previous()) {
    if (const int rows = rowsOf(previous); rows > 0) {
      row = {previous, rows - 1};
      return true;
    }
  }
  return false;
}

// A run of consecutive lines.
struct Window {
  Row first;
  Row last;
  int count = 0;
  double height = 0;
};

// Up to `cap` lines around `from`: those after it first (or, `upwards`,
// those before it), then the other way while lines are still missing, as a
// field that shows them all would scroll.
Window windowAround(const Row& from, int cap, bool upwards) {
  Window window{from, from, 1, from.height()};
  const auto extend = [&](bool up) {
    Row row = up ? window.first : window.last;
    while (window.count < cap && (up ? stepUp(row) : stepDown(row))) {
      (up ? window.first : window.last) = row;
      ++window.count;
      window.height += row.height();
    }
  };
  extend(upwards);
  extend(!upwards);
  return window;
}

}  // namespace

PlainTextArea::PlainTextArea(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  alignToDirection();
  connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(true); });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { fit(true); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fit(false); });
}

bool PlainTextArea::canInsertFromMimeData(const QMimeData* source) const {
  return !insertableText(source).isEmpty();
}

void PlainTextArea::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly()) return;
  const QString text = insertableText(source);
  if (!text.isEmpty()) insertPlainText(text);
}

void PlainTextArea::setLinesInView(int fewest, int most) {
  fewest_ = fewest;
  most_ = most;
  fit(true);
}

double PlainTextArea::viewHeight() const {
  const double empty = std::max(0, fewest_ - lines_.count) * QFontMetricsF(font()).lineSpacing();
  return lines_.height + empty + 1;
}

void PlainTextArea::fit(bool followCursor) {
  // The owner's new height and the scrolling below call back here.
  if (most_ <= 0 || fitting_) return;
  fitting_ = true;
  QTextDocument* text = document();
  QScrollBar* bar = verticalScrollBar();
  // A new height moves the bottom of the view and the range the field
  // scrolls in; once the view starts at the window's first line, the
  // window seen from there is the same and the field has settled.
  for (int round = 0; round < 4; ++round) {
    QTextBlock top = text->findBlockByLineNumber(bar->value());
    if (!top.isValid()) top = text->lastBlock();
    if (!top.isValid()) break;
    const int topLine = bar->value() - top.firstLineNumber();
    Row first{top, 0};
    if (rowsOf(top) == 0 && !stepDown(first) && !stepUp(first)) break;
    if (first.block == top) first.line = std::clamp(topLine, 0, rowsOf(top) - 1);
    Window window = windowAround(first, most_, false);
    if (followCursor && round == 0) {
      const QTextCursor cursor = textCursor();
      Row at{cursor.block(), 0};
      if (rowsOf(at.block) > 0) {
        const QTextLine line = at.block.layout()->lineForTextPosition(cursor.positionInBlock());
        at.line = line.isValid() ? line.lineNumber() : rowsOf(at.block) - 1;
        if (at < window.first) window = windowAround(at, most_, false);
        if (window.last < at) window = windowAround(at, most_, true);
      }
    }
    const bool resized = window.count != lines_.count || window.height != lines_.height;
    lines_ = {window.count, window.height, window.first.firstLine()};
    windowStart_ =
        window.first.block.position() + window.first.block.layout()->lineAt(window.first.line).textStart();
    const QTextLine last = window.last.block.layout()->lineAt(window.last.line);
    windowEnd_ = window.last.block.position() + last.textStart() + last.textLength();
    if (resized) emit viewHeightChanged();
    // Read again: fitting the new height may have laid out more of the text.
    lines_.firstLine = window.first.firstLine();
    if (bar->value() != lines_.firstLine) bar->setValue(lines_.firstLine);
    if (!resized && bar->value() == lines_.firstLine) break;
  }
  fitting_ = false;
}

// QPlainTextEdit keeps its text on the left whatever the widget's direction
// (it does not mirror the alignment as other fields do): in a right-to-left
// window the text sits on the right. Each line still reads in its own
// direction.
void PlainTextArea::alignToDirection() {
  QTextOption option = document()->defaultTextOption();
  option.setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignAbsolute);
  document()->setDefaultTextOption(option);
}

void PlainTextArea::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) alignToDirection();
}

void PlainTextArea::resizeEvent(QResizeEvent* event) {
  // The field itself and its viewport both report here; on a new width the
  // field lays its text out again, and the window keeps the cursor's line
  // when it held it.
  const int cursor = textCursor().position();
  const bool cursorInView = cursor >= windowStart_ && cursor <= windowEnd_;
  QPlainTextEdit::resizeEvent(event);
  fit(event->oldSize().width() != event->size().width() && cursorInView);
}

}  // namespace quenvex::ui
