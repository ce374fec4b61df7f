#pragma once
// What a text field shows, read from its viewport and where its own layout
// puts each line, not from the field's own figures.
#include <algorithm>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace quenvex::screens::test {

struct ShownLines {
  int whole = 0;     // lines in view from top to bottom
  int cut = 0;       // lines of which more than a pixel shows, but not all
  int cutAtTop = 0;  // of those, the ones the top edge cuts
};

inline ShownLines shownLines(QPlainTextEdit* field) {
  // The top block, the block geometry and the scroll offset the field paints
  // with are protected: reached through member pointers named in a subclass.
  struct Geometry : QPlainTextEdit {
    static QTextBlock top(QPlainTextEdit* edit) { return (edit->*(&Geometry::firstVisibleBlock))(); }
    static QRectF of(QPlainTextEdit* edit, const QTextBlock& block) {
      return (edit->*(&Geometry::blockBoundingGeometry))(block).translated(
          (edit->*(&Geometry::contentOffset))());
    }
  };
  // A scrolled field may sit a fraction of a pixel off its line grid.
  constexpr double kSlack = 1;
  ShownLines shown;
  const double height = field->viewport()->height();
  for (QTextBlock block = Geometry::top(field); block.isValid(); block = block.next()) {
    const QRectF box = Geometry::of(field, block);
    if (box.top() > height) break;
    for (int i = 0; i < block.layout()->lineCount(); ++i) {
      const QTextLine line = block.layout()->lineAt(i);
      const double top = box.top() + line.y();
      const double bottom = top + line.height();
      if (top >= -kSlack && bottom <= height + kSlack) {
        ++shown.whole;
      } else if (std::min(bottom, height) - std::max(top, 0.0) > kSlack) {
        ++shown.cut;
        if (top < -kSlack) ++shown.cutAtTop;
      }
    }
  }
  return shown;
}

}  // namespace quenvex::screens::test
