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
// A field that grows with its text is as tall as the lines it shows: those
// from the top line in view on, as many as it shows at most, each as tall as
// it is laid out (a line in a fallback font, emoji, Chinese or Arabic, is
// taller than one in the field's own). Which lines are in view follows the
// scrolling, the text, the cursor and the width, and a new height moves
// which lines are in view, so the field settles on a window of lines and
// scrolls to it. Only the lines of that window are read (and laid out, when
// the field has not done so yet), so a key costs what it costs in a bare
// QPlainTextEdit, however long the text.
#include <QPlainTextEdit>

namespace quenvex::ui {

class PlainTextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextArea(QWidget* parent = nullptr);

  // Space between the field's edges and its text (contents margins leave
  // the text where it is: the viewport fills the field).
  using QPlainTextEdit::setViewportMargins;

  // Lets the field grow with its text: it shows at least `fewest` lines
  // (below the text's own, empty lines of its font) and at most `most` of
  // the text's lines, scrolling beyond. Its owner gives the viewport the
  // height `viewHeight` asks for, whenever `viewHeightChanged` says so.
  void setLinesInView(int fewest, int most);

  struct Lines {
    int count = 0;      // lines of the text in view
    double height = 0;  // how tall they are together, as laid out
    int firstLine = 0;  // the top one, counted as the vertical scroll bar does
  };
  Lines linesInView() const { return lines_; }
  // The viewport's height for the lines in view, padded to the fewest: one
  // pixel more than the lines, as the field needs to count its last line
  // whole.
  double viewHeight() const;

  // Settles the height and the window of lines again, as after a change of
  // the text; for owners that change what the field measures with (its font).
  void fitLines() { fit(true); }

 signals:
  void viewHeightChanged();

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // `followCursor`: the window moves to hold the cursor's line, as after an
  // edit or a cursor move; otherwise it starts at the top line in view.
  void fit(bool followCursor);
  void alignToDirection();

  int fewest_ = 0;
  int most_ = 0;
  bool fitting_ = false;
  Lines lines_;
  // The text the window of lines covers, to tell after a new width whether
  // the cursor was in view.
  int windowStart_ = 0;
  int windowEnd_ = 0;
};

}  // namespace quenvex::ui
