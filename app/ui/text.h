#pragma once
// Text as the screens specify it: runs (spans) with their own colour, size,
// weight, letter spacing and underline colour, a line height, alignment,
// wrapping and a line limit; a run may be tappable. Height follows width: it
// wraps at words, and a word longer than the line breaks where it must, so a
// text can be as narrow as one character and is as tall as the width it gets
// needs (heightForWidth).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QWidget>

#include "ui/focus_ring.h"

class QPainter;

namespace quenvex::ui {

struct TextStyle {
  QColor color = Qt::black;
  double size = 14;          // logical pixels, before the text scale
  int weight = 400;          // 100..900
  double letterSpacing = 0;  // pixels
  double lineHeight = 0;     // multiple of the size; 0 = the font's own
  std::optional<QColor> underline;  // underlined in this colour
  QString family;                   // empty: the text font's families
};

// The font of `style`, its size and spacing times `scale` (and the text
// scale, as every text font).
QFont fontOf(const TextStyle& style, double scale = 1.0);

// The direction `text` reads in, placed in a widget laid out in `layout`: as
// the widget's, unless every letter of the text reads the other way (an
// English sentence from the server in a Persian page ends with its full stop
// on the right). A text with letters of both ways (a Persian label that opens
// with "VPN") or with none (a figure) keeps the widget's. Letters inside an
// isolate (U+2066..U+2069) do not count, as in the bidirectional algorithm.
Qt::LayoutDirection readingDirectionOf(QStringView text, Qt::LayoutDirection layout);

// Draws `text` in `box` for a widget laid out in `direction`: a painter's own
// direction is not the widget's, and without it a Persian "برو!" would put its
// "!" on the right. The text reads as readingDirectionOf tells. As everywhere
// in Qt, Qt::AlignLeading (Qt::AlignLeft) is the start of `direction` (the
// right edge reading right to left); with Qt::AlignAbsolute left stays left.
// Wraps at words when `wrap`.
void drawTextIn(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                Qt::LayoutDirection direction, bool wrap = false);

struct TextRun {
  QString text;
  TextStyle style;
  std::function<void()> onTap;  // empty: not tappable
};

// Tab reaches each link of a text (adjacent tappable runs read as one link),
// Return, Enter or Space follows it, and the focus ring goes around it.
class Text : public QWidget, public FocusArea {
  Q_OBJECT
 public:
  explicit Text(QWidget* parent = nullptr);
  Text(QString text, TextStyle style, QWidget* parent = nullptr);

  void setText(QString text);  // one run in the current style
  void setStyle(TextStyle style);
  void setRuns(std::vector<TextRun> runs);
  void setAlignment(Qt::Alignment alignment);  // horizontal; Qt::AlignLeading by default
  // The direction the text reads in, whatever its letters (an address reads
  // left to right even when it holds a Persian name); the widget's direction
  // still places it. Unset, its letters decide (readingDirectionOf).
  void setReadingDirection(Qt::LayoutDirection direction);
  // At most `lines` lines (0: no limit); the last one shown ends in an
  // ellipsis when the text goes on.
  void setMaxLines(int lines);
  int maxLines() const;
  QString text() const;  // all runs joined
  // The text as it is laid out at the widget's width: the whole text, or its
  // start with an ellipsis when the line limit cut it.
  QString shownText() const;
  // The run under `point` (widget coordinates), or -1.
  int runAt(QPointF point) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QRectF focusArea() const override;
  double focusRadius() const override { return 4; }
  // The link the keys act on now (its first run's index), or -1.
  int focusedRun() const;
  // Its text (all its runs), or empty.
  QString focusedLinkText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void relayout();
  void takeLinks();

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quenvex::ui
