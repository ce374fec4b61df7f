#include "ui/plain_text_area.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QResizeEvent>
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

}  // namespace

PlainTextArea::PlainTextArea(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

bool PlainTextArea::canInsertFromMimeData(const QMimeData* source) const {
  return !insertableText(source).isEmpty();
}

void PlainTextArea::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly()) return;
  const QString text = insertableText(source);
  if (!text.isEmpty()) insertPlainText(text);
}

PlainTextArea::Lines PlainTextArea::leadingLines(int cap) const {
  Lines lines;
  const QTextDocument* text = document();
  QAbstractTextDocumentLayout* layout = text->documentLayout();
  for (QTextBlock block = text->begin(); block.isValid() && lines.count < cap; block = block.next()) {
    if (!block.isVisible()) continue;
    // A block without lines is not laid out yet: the field's layout does it
    // on this request, at the field's width, and keeps the result.
    if (block.layout()->lineCount() == 0) layout->blockBoundingRect(block);
    const QTextLayout* rows = block.layout();
    for (int i = 0; i < rows->lineCount() && lines.count < cap; ++i) {
      lines.height += stackedHeight(rows->lineAt(i));
      ++lines.count;
    }
  }
  return lines;
}

void PlainTextArea::resizeEvent(QResizeEvent* event) {
  // The field itself and its viewport both report here; on a new width the
  // field lays its text out again.
  QPlainTextEdit::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) emit wrapWidthChanged();
}

}  // namespace quenvex::ui
