#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>

#include "ui/plain_text_area.h"

namespace quenvex::ui {
namespace {

// Where a line's text stands in the field, as drawn: the left and right ends
// of its cursor positions.
struct Span {
  int left;
  int right;
};

Span spanOfFirstLine(PlainTextArea& field) {
  QTextCursor cursor(field.document()->firstBlock());
  const int start = field.cursorRect(cursor).x();
  cursor.movePosition(QTextCursor::EndOfBlock);
  const int end = field.cursorRect(cursor).x();
  return {std::min(start, end), std::max(start, end)};
}

// The text stands at the side the window reads from, whichever way the text
// itself reads; the field's own direction can change after it was made.
TEST(PlainTextAreaTest, TextStandsAtTheSideTheWindowReadsFrom) {
  struct Case {
    const char* name;
    Qt::LayoutDirection direction;
    const char* text;
  };
  const Case cases[] = {
      {"Latin in a left-to-right window", Qt::LeftToRight, "Hello there"},
      {"Persian in a left-to-right window", Qt::LeftToRight, "سلام دنیا"},
      {"Latin in a right-to-left window", Qt::RightToLeft, "Hello there"},
      {"Persian in a right-to-left window", Qt::RightToLeft, "سلام دنیا"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(500, 200);
    auto* field = new PlainTextArea(&window);
    field->setGeometry(0, 0, 500, 200);
    window.setLayoutDirection(c.direction);  // after the field was made, as a language change does
    field->setPlainText(QString::fromUtf8(c.text));
    window.show();
    QApplication::processEvents();

    const Span span = spanOfFirstLine(*field);
    const int width = field->viewport()->width();
    ASSERT_LT(span.right - span.left, width / 2);
    if (c.direction == Qt::RightToLeft) {
      EXPECT_GT(span.left, width / 2);
    } else {
      EXPECT_LT(span.right, width / 2);
    }
  }
}

}  // namespace
}  // namespace quenvex::ui
