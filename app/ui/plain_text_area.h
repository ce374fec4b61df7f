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
//
// Fields that grow with their text ask `leadingLines` how tall the first few
// lines are. It reads the layout the field keeps anyway (each block laid out
// once and again only when it changes), so a key costs what it costs in a
// bare QPlainTextEdit, however long the text.
#include <QPlainTextEdit>

namespace quenvex::ui {

class PlainTextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextArea(QWidget* parent = nullptr);

  struct Lines {
    int count = 0;
    double height = 0;
  };
  // The text's first lines, at most `cap`, as the field lays them out at its
  // width: how many, and how tall together. A wrapped block counts a line
  // per row; a line drawn in a fallback font (emoji, Chinese, Arabic) is as
  // tall as that font makes it. Blocks the field has not laid out yet (it
  // does so as it draws them) are laid out here, as it would, and kept.
  Lines leadingLines(int cap) const;

 signals:
  // The width the text wraps at changed: the lines are to be counted again.
  void wrapWidthChanged();

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace quenvex::ui
