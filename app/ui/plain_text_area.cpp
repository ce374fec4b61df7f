#include "ui/plain_text_area.h"

#include <QMimeData>

namespace quenvex::ui {

namespace {

// The text a paste or drop may put in: none unless the source holds a
// non-empty plain text.
QString insertableText(const QMimeData* source) {
  if (!source || !source->hasText()) return {};
  return source->text();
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

}  // namespace quenvex::ui
