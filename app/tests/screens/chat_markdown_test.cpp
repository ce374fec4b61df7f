// The assistant's answers as the chat shows them: an answer makes the app load
// nothing (no local file, no address), its text resolves to the sizes of the
// chat's style, a long code line stays readable and copies whole, and a code
// box keeps its distance from a table under it.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

#include <set>

#include "screen_fixture.h"
#include "screens/ai/chat_markdown.h"
#include "screens/ai/chat_text_view.h"
#include "ui/style.h"

namespace quenvex::screens::test {
namespace {

class ChatMarkdownTest : public ScreenTest {};

// The process's resident memory in MiB.
double residentMiB() {
  // Reads the VmRSS line, which is given in kB. For example, "VmRSS:   204800 kB" becomes
  // "204800", and 204800 / 1024 gives 200 MiB. Where the file cannot be opened, the result is 0.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  }
  return 0;
}

// The view drawn on black at its laid-out size.
QImage drawn(ChatTextView& view, int width) {
  // Lays the view out at this width, then sizes it to the content height. The +1 makes up for the
  // truncation to int, so the last row is drawn.
  view.layOut(width);
  view.resize(width, static_cast<int>(view.contentHeight()) + 1);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  // A black background turns anything drawn into a non-black pixel, which reddishPixels and
  // paintedRows rely on.
  image.fill(Qt::black);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

int reddishPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The test picture is pure red, so any pixel with strong red and weak green and blue shows
      // that the picture was painted. Each bool adds 0 or 1 to the count.
      count += pixel.red() > 120 && pixel.green() < 60 && pixel.blue() < 60;
    }
  }
  return count;
}

bool holdsAnImage(const QTextDocument& document) {
  // Walks every fragment of every block. A fragment with an image format means the document placed
  // an image, whether or not it loaded.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isImageFormat()) return true;
    }
  }
  return false;
}

TEST_F(ChatMarkdownTest, AnAnswerLoadsNoFileAndNoAddressAndShowsAnImageAsItsText) {
  QTemporaryDir dir;
  // A real red PNG on disk, so if the view loaded the file, reddish pixels would appear.
  const QString picture = dir.filePath(QStringLiteral("red.png"));
  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(picture));
  struct Case {
    const char* name;
    QString answer;
    QString shown;
  };
  // /dev/zero never ends, so reading it would keep growing memory; the 64 MiB bound on resident
  // memory detects that. A web address is given to the same view, which must load it neither.
  const Case cases[] = {
      {"local path", QStringLiteral("Look: ![a receipt](%1) here").arg(picture), QStringLiteral("a receipt")},
      {"file address", QStringLiteral("![receipt](%1)").arg(QUrl::fromLocalFile(picture).toString()),
       QStringLiteral("receipt")},
      {"endless file", QStringLiteral("![zeros](/dev/zero)"), QStringLiteral("zeros")},
      {"web address", QStringLiteral("![remote](http://127.0.0.1:9/x.png)"), QStringLiteral("remote")},
      // Without alternative text, the address shows in its place; "![]"
      // that is no image stays as written.
      {"no text", QStringLiteral("Look: ![](%1) here").arg(picture), QStringLiteral("Look: %1 here").arg(picture)},
      {"no text, endless file", QStringLiteral("![](/dev/zero)"), QStringLiteral("/dev/zero")},
      {"no text, by reference", QStringLiteral("A ![][logo] B\n\n[logo]: /dev/zero"), QStringLiteral("A /dev/zero B")},
      {"no text, in a link", QStringLiteral("[![](/dev/zero)](https://example.com)"), QStringLiteral("/dev/zero")},
      {"blank text", QStringLiteral("Look: ![ ](/dev/zero) here"), QStringLiteral("Look: /dev/zero here")},
      {"no image", QStringLiteral("`![](x.png)`, ![] and ![](y.png)"), QStringLiteral("![](x.png), ![] and y.png")},
      {"img tag", QStringLiteral("<img src=\"%1\" width=\"64\"> and <b>raw</b>").arg(picture),
       QStringLiteral("<b>raw</b>")},
      {"img block", QStringLiteral("<div>\n<img src=\"/dev/zero\">\n</div>"),
       QStringLiteral("<img src=\"/dev/zero\">")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = residentMiB();
    ChatTextView view;
    view.setContent(c.answer, true);
    const QImage image = drawn(view, 400);
    EXPECT_LT(residentMiB() - before, 64) << "nothing read without end";
    EXPECT_FALSE(holdsAnImage(*view.document()));
    EXPECT_EQ(reddishPixels(image), 0) << "no picture drawn";
    // Checks only that the expected text is contained in the view's text, so the surrounding words
    // of each answer don't matter.
    EXPECT_TRUE(view.plainText().contains(c.shown)) << view.plainText().toStdString();
  }

  // Even asked directly, the answer's document reads no file.
  ChatTextView view;
  // Even asked for the picture's file address directly, the document must return an invalid
  // resource.
  view.setContent(QStringLiteral("text"), true);
  EXPECT_FALSE(
      view.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture)).isValid());
}

// The sizes every glyph of `block` is drawn at, in pixels.
std::set<int> drawnSizes(const QTextBlock& block) {
  // Rounds each glyph run's pixel size; the set keeps one entry per size, so mixed runs show up as
  // several entries.
  std::set<int> sizes;
  const QTextLayout* layout = block.layout();
  for (int i = 0; i < layout->lineCount(); ++i) {
    for (const QGlyphRun& run : layout->lineAt(i).glyphRuns())
      sizes.insert(qRound(run.rawFont().pixelSize()));
  }
  return sizes;
}

TEST_F(ChatMarkdownTest, HeadingsAndCodeAreDrawnAtTheirOwnSizes) {
  QTextDocument document;
  setChatMarkdown(document,
                  QStringLiteral("# One\n## Two\n### Three\n#### Four\nBody and `code`\n\n```\nblock\n```"));
  // Setting a width and calling size() makes the document lay itself out; without a layout the
  // blocks would have no lines to read sizes from.
  document.setTextWidth(500);
  document.size();
  // Turns a point size of the chat style into the pixel size ui::textFont gives it.
  const auto px = [](double size) { return ui::textFont(size).pixelSize(); };
  std::map<QString, std::set<int>> sizes;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    sizes[block.text()] = drawnSizes(block);
  EXPECT_EQ(sizes[QStringLiteral("One")], std::set<int>{px(19)});
  EXPECT_EQ(sizes[QStringLiteral("Two")], std::set<int>{px(18)});
  EXPECT_EQ(sizes[QStringLiteral("Three")], std::set<int>{px(17)});
  EXPECT_EQ(sizes[QStringLiteral("Four")], std::set<int>{px(15)});
  EXPECT_EQ(sizes[QStringLiteral("Body and code")], (std::set<int>{px(15), px(14)}));
  EXPECT_EQ(sizes[QStringLiteral("block")], std::set<int>{px(14)});
}

TEST_F(ChatMarkdownTest, ALongCodeLineWrapsWithAMarkAndCopiesWhole) {
  const QString command = QStringLiteral(
      "curl -fsSL https://example.com/install.sh | sh -s -- --channel stable --prefix /opt/assistant "
      "--with-returns-tracker");
  ChatTextView view;
  view.setContent(QStringLiteral("Run:\n\n```\n%1\necho done\n```").arg(command), true);
  const int width = 300;
  const QImage image = drawn(view, width);
  QTextBlock line = view.document()->begin();
  while (line.isValid() && line.text() != command) line = line.next();
  ASSERT_TRUE(line.isValid());
  ASSERT_GT(line.layout()->lineCount(), 1) << "the line wraps";
  for (int i = 0; i < line.layout()->lineCount(); ++i) {
    const QTextLine part = line.layout()->lineAt(i);
    // Every visual line must end within the view width; for example, a part at x 0 that is 280 px
    // wide passes at width 300.
    EXPECT_LE(part.x() + part.naturalTextWidth(), width) << "part " << i << " fits";
  }
  int marks = 0;
  // Only wrap marks are counted. A command wrapped into three lines needs two marks, one on each
  // continued line.
  for (const ChatDecoration& decoration : chatDecorations(*view.document())) {
    if (decoration.kind != ChatDecoration::Kind::WrapMark) continue;
    ++marks;
    EXPECT_GE(decoration.rect.left(), 0);
    EXPECT_LE(decoration.rect.right(), width);
  }
  EXPECT_EQ(marks, line.layout()->lineCount() - 1) << "each continued part is marked";

  // Select-all and copy must put the command unbroken on the clipboard, followed by "\necho done":
  // the wraps and their marks are not copied.
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(command + QStringLiteral("\necho done")))
      << QGuiApplication::clipboard()->text().toStdString();
}

// The rows of `column` that hold anything but the black background.
std::vector<int> paintedRows(const QImage& image, int column) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(column, y) != QColor(Qt::black)) rows.push_back(y);
  }
  return rows;
}

// A code box is drawn whole, a block spacing (8) from a table above or below.
// Measured down a column where the box's and the table's edges run straight.
TEST_F(ChatMarkdownTest, ACodeBoxStandsWholeAndABlockSpacingFromATable) {
  // A column near the left edge, where the code box's edge and the table's edge both run straight
  // down.
  const int column = 20;
  {
    SCOPED_TRACE("table under the box");
    ChatTextView view;
    view.setContent(QStringLiteral("```\nreturns list\n```\n\n| Item | Refund |\n|---|---|\n| A | 1 |"),
                    true);
    const QImage image = drawn(view, 400);
    // Takes the first decoration as the code box's rectangle.
    const QRectF box = chatDecorations(*view.document()).front().rect;
    EXPECT_GE(box.top(), 0) << "the box opening the answer is drawn whole";
    // The first painted row below the box's bottom is where the table starts.
    int tableTop = -1;
    for (int y : paintedRows(image, column)) {
      if (y > box.bottom() && tableTop < 0) tableTop = y;
    }
    // Allows 1 pixel either way for rounding between the box's fractional edge and whole pixel
    // rows.
    EXPECT_NEAR(tableTop - box.bottom(), 8, 1)
        << "box ends at " << box.bottom() << ", table starts at " << tableTop;
  }
  {
    SCOPED_TRACE("table over the box");
    ChatTextView view;
    view.setContent(QStringLiteral("| Item | Refund |\n|---|---|\n| A | 1 |\n\n```\nreturns list\n```"),
                    true);
    const QImage image = drawn(view, 400);
    const QRectF box = chatDecorations(*view.document()).front().rect;
    // The box that closes the answer must end within the content height.
    EXPECT_LE(box.bottom(), view.contentHeight()) << "the box closing the answer is drawn whole";
    int tableBottom = -1;
    for (int y : paintedRows(image, column)) {
      // Keeps the last painted row above the box. Adding 1 gives the first free row after the
      // table, measured against the box's top.
      if (y < box.top()) tableBottom = y;
    }
    EXPECT_NEAR(box.top() - (tableBottom + 1), 8, 1)
        << "table ends at " << tableBottom << ", box starts at " << box.top();
  }
}

}  // namespace
}  // namespace quenvex::screens::test
