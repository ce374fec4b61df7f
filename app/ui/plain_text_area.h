#pragma once
// The program's multi-line text input: a QPlainTextEdit that takes plain text
// only and Tab moves the focus on, as in every other field.
//
// Pasting is guarded. Under X with no owner of the clipboard (or of the
// selection), or one that never answers, Qt 6.4's own insertion crashes on
// the source it gets, which holds no format at all: on Ctrl+V, Shift+Insert
// and a middle click alike. Every paste, drop and the context menu's Paste
// come through the two hooks below, so a text goes in only when the source
// really holds a plain one. An owner that never answers costs Qt's own
// clipboard timeouts (twice 5 s), then nothing goes in.
#include <QPlainTextEdit>

namespace quenvex::ui {

class PlainTextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextArea(QWidget* parent = nullptr);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace quenvex::ui
