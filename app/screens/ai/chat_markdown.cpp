#include "screens/ai/chat_markdown.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include "ui/style.h"

namespace quenvex::screens {

namespace {

constexpr double kChatBaseSize = 15;
constexpr double kChatLineHeight = 140;  // per cent
constexpr double kChatBlockSpacing = 8;
constexpr double kChatListIndent = 22;
constexpr double kChatQuotePadding = 10;
constexpr double kChatCodePadding = 10;
// A wrapped code line's later parts start this much further in, and the
// room before them holds the wrap mark.
constexpr double kChatWrapIndent = 14;
// Where the layout draws a table's collapsed outer border inside its frame.
constexpr double kTableBorderInsetTop = 1;
constexpr double kTableBorderInsetBottom = 2;

bool isFenceLine(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
}

QFont chatFont(double px, int weight = 400) {
  QFont font = ui::textFont(px, weight);
  return font;
}

// Marks a code box's lines once styled (they no longer keep the importer's
// unbreakable lines: they wrap).
constexpr int kChatCodeLineProperty = QTextFormat::UserProperty + 1;

bool isCodeBlock(const QTextBlockFormat& format) {
  return format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence) ||
         format.boolProperty(kChatCodeLineProperty);
}

QFont chatCodeFont(int weight = 400) {
  QFont font = chatFont(14, weight);
  font.setFamilies({QStringLiteral("monospace")});
  return font;
}

// How far a block's layout reaches below the text of its last line: the
// share of the line height the text itself does not fill.
double roomBelowLastLine(const QFont& font) {
  return (kChatLineHeight / 100 - 1) * QFontMetricsF(font).lineSpacing();
}

// A block of a fenced or indented code box (never a table's cell).
bool isCodeLine(const QTextBlock& block) {
  return block.isValid() && isCodeBlock(block.blockFormat()) && !QTextCursor(block).currentTable();
}

int quoteLevel(const QTextBlockFormat& format) { return format.intProperty(QTextFormat::BlockQuoteLevel); }

void styleFragments(QTextDocument* document, const QTextBlock& block, int headingLevel, bool quote, bool code) {
  static const double kHeadingSizes[] = {19, 18, 17};
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    QTextCharFormat format = fragment.charFormat();
    const bool bold = format.fontWeight() >= QFont::DemiBold || headingLevel > 0;
    const bool italic = format.fontItalic();
    const bool strike = format.fontStrikeOut();
    const bool inlineCode = !code && format.fontFixedPitch();
    double size = kChatBaseSize;
    if (headingLevel >= 1 && headingLevel <= 3) size = kHeadingSizes[headingLevel - 1];
    QFont font = inlineCode || code ? chatCodeFont(bold ? 700 : 400) : chatFont(size, bold ? 700 : 400);
    font.setItalic(italic);
    font.setStrikeOut(strike);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    // Any size adjustment (even 0) makes the layout scale the base size
    // instead of using the pixel size set here.
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    QColor color = Qt::white;
    if (quote) color = ui::withOpacity(Qt::white, 0.78);
    if (format.isAnchor()) {
      color = ui::argb(0xFFBFD7FF);
      format.setFontUnderline(true);
      format.setUnderlineColor(color);
    }
    format.setForeground(color);
    if (inlineCode) format.setBackground(ui::withOpacity(Qt::white, 0.10));
    QTextCursor cursor(document);
    cursor.setPosition(fragment.position());
    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  }
}

// The importer can open a table's first cell with an empty paragraph, which
// pushes that cell's text a line down.
void dropLeadingEmptyBlocks(const QTextTableCell& cell) {
  for (int guard = 0; guard < 16; ++guard) {
    QTextCursor cursor = cell.firstCursorPosition();
    const QTextBlock block = cursor.block();
    const bool onlyBlock = block.next().position() > cell.lastCursorPosition().position();
    if (!block.text().isEmpty() || onlyBlock) return;
    cursor.deleteChar();
  }
}

// Qt's Markdown importer inserts an image only along with its alternative
// text, so an image without any ("![](address)") would vanish. Such images
// get a stand-in text first: a private-use character the answer does not
// hold (none when it holds them all). One pass over the answer: a search
// for each character in turn would read a long answer thousands of times.
std::optional<QChar> unusedMark(const QString& source) {
  constexpr char16_t kFirst = 0xE000;
  constexpr char16_t kLast = 0xF8FF;
  std::vector<bool> used(kLast - kFirst + 1);
  for (const QChar c : source) {
    if (c.unicode() >= kFirst && c.unicode() <= kLast) used[c.unicode() - kFirst] = true;
  }
  const auto unused = std::find(used.begin(), used.end(), false);
  if (unused == used.end()) return std::nullopt;
  return QChar(static_cast<char16_t>(kFirst + (unused - used.begin())));
}

QString markEmptyImageTexts(QString source, QChar mark) {
  // Inline images and images by reference; "![]" elsewhere gets it too,
  // and loses it again in removeMarks.
  source.replace(QStringLiteral("![]("), QStringLiteral("![") + mark + QStringLiteral("]("));
  source.replace(QStringLiteral("![]["), QStringLiteral("![") + mark + QStringLiteral("]["));
  return source;
}

// The stand-ins that did not become an image's text (in code, or where
// "![]" was no image) leave the text as it came.
void removeMarks(QTextDocument& document, QChar mark) {
  for (QTextCursor found = document.find(QString(mark)); !found.isNull(); found = document.find(QString(mark), found)) {
    found.removeSelectedText();
  }
}

// An image of the answer becomes its alternative text (its address when it
// has none, or only spaces): text from the network draws no picture and
// loads nothing.
void replaceImagesWithText(QTextDocument& document, std::optional<QChar> emptyTextMark) {
  struct Image {
    int position;
    QString text;
    QTextCharFormat format;
  };
  std::vector<Image> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      const QTextImageFormat image = fragment.charFormat().toImageFormat();
      QString text = image.stringProperty(QTextFormat::ImageAltText);
      if (text.trimmed().isEmpty() || (emptyTextMark && text == QString(*emptyTextMark))) text = image.name();
      QTextCharFormat format = image;
      for (int property :
           {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
            int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight)}) {
        format.clearProperty(property);
      }
      for (int i = 0; i < fragment.length(); ++i) images.push_back({fragment.position() + i, text, format});
    }
  }
  // Back to front, so the positions still to come stay where they were.
  for (auto image = images.rbegin(); image != images.rend(); ++image) {
    QTextCursor cursor(&document);
    cursor.setPosition(image->position);
    cursor.setPosition(image->position + 1, QTextCursor::KeepAnchor);
    cursor.insertText(image->text, image->format);
  }
}

// The block just before `table`, if any.
QTextBlock blockBefore(const QTextTable& table) {
  return table.document()->findBlock(table.firstPosition()).previous();
}

// The first block with text after `table`: the importer follows a table with
// an empty paragraph.
QTextBlock blockAfter(const QTextTable& table) {
  QTextBlock block = table.document()->findBlock(table.lastPosition()).next();
  if (block.isValid() && block.length() <= 1) block = block.next();
  return block;
}

void styleTables(QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat format = table->format();
    format.setBorder(1);
    format.setBorderBrush(ui::withOpacity(Qt::white, 0.18));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setBottomMargin(kChatBlockSpacing);
    // The layout keeps no margin of the block above a table: the table keeps
    // the block spacing itself, measured from a code box's edge (its padding
    // beyond its lines) to the border, which the layout draws 1 px inside the
    // table's frame. Below, the code's own top margin is kept, and the border
    // lies 2 px inside the frame.
    const QTextBlock before = blockBefore(*table);
    if (before.isValid()) {
      format.setTopMargin(isCodeLine(before) ? kChatBlockSpacing + kChatCodePadding -
                                                   roomBelowLastLine(chatCodeFont()) - kTableBorderInsetTop
                                             : kChatBlockSpacing);
    }
    if (isCodeLine(blockAfter(*table))) format.setBottomMargin(kChatBlockSpacing - kTableBorderInsetBottom);
    table->setFormat(format);
    for (int row = 0; row < table->rows(); ++row) {
      for (int column = 0; column < table->columns(); ++column) {
        QTextTableCell cell = table->cellAt(row, column);
        dropLeadingEmptyBlocks(cell);
        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        cellFormat.setLeftPadding(8);
        cellFormat.setRightPadding(8);
        cellFormat.setTopPadding(6);
        cellFormat.setBottomPadding(6);
        cell.setFormat(cellFormat);
        if (row != 0) continue;  // the head row is bold
        for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
          const QTextBlock block = it.currentBlock();
          if (block.isValid()) styleFragments(&document, block, 4, false, false);
        }
      }
    }
  }
}

}  // namespace

QString keepSingleLineBreaks(const QString& source) {
  QStringList lines = source.split(QLatin1Char('\n'));
  bool inFence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString& line = lines[i];
    if (isFenceLine(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || i + 1 >= lines.size()) continue;
    const QString& next = lines[i + 1];
    if (line.trimmed().isEmpty() || next.trimmed().isEmpty() || isFenceLine(next)) continue;
    if (line.contains(QLatin1Char('|')) && next.contains(QLatin1Char('|'))) continue;  // a table row
    if (line.endsWith(QStringLiteral("  ")) || line.endsWith(QLatin1Char('\\'))) continue;
    line.append(QStringLiteral("  "));
  }
  return lines.join(QLatin1Char('\n'));
}

void setChatMarkdown(QTextDocument& document, const QString& source) {
  document.setDocumentMargin(0);
  document.setIndentWidth(kChatListIndent);
  document.setDefaultFont(chatFont(kChatBaseSize));
  // A long word or address breaks anywhere rather than run out of the bubble.
  QTextOption option = document.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  const std::optional<QChar> mark = unusedMark(source);
  QString markdown = keepSingleLineBreaks(source);
  if (mark) markdown = markEmptyImageTexts(std::move(markdown), *mark);
  document.setMarkdown(
      markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
  QTextCursor editor(&document);
  editor.beginEditBlock();
  replaceImagesWithText(document, mark);
  if (mark) removeMarks(document, *mark);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    if (cursor.currentTable()) {
      // A cell's text is a plain paragraph: the importer can leave the
      // previous block's format (a code fence's, say) on a table's first cell.
      QTextBlockFormat cell;
      cell.setLineHeight(kChatLineHeight, QTextBlockFormat::ProportionalHeight);
      cell.setAlignment(block.blockFormat().alignment());
      cursor.setBlockFormat(cell);
      styleFragments(&document, block, 0, false, false);
      continue;
    }
    QTextBlockFormat format = block.blockFormat();
    const bool code = isCodeBlock(format);
    const int quote = quoteLevel(format);
    format.setLineHeight(kChatLineHeight, QTextBlockFormat::ProportionalHeight);
    format.setTopMargin(0);
    const bool nextSameCode = code && isCodeLine(block.next());
    format.setBottomMargin(nextSameCode ? 0 : kChatBlockSpacing);
    if (code) {
      // Code reads left to right and wraps: its later parts hang in by
      // kChatWrapIndent, where the wrap mark goes.
      format.setNonBreakableLines(false);
      format.setProperty(kChatCodeLineProperty, true);
      format.setLayoutDirection(Qt::LeftToRight);
      format.setLeftMargin(kChatCodePadding + kChatWrapIndent);
      format.setTextIndent(-kChatWrapIndent);
      format.setRightMargin(kChatCodePadding);
      const bool previousCode = isCodeLine(block.previous());
      if (!previousCode) format.setTopMargin(kChatCodePadding);
      if (!nextSameCode) format.setBottomMargin(kChatCodePadding + kChatBlockSpacing);
    }
    if (quote > 0) {
      format.setLeftMargin(quote * (kChatQuotePadding + 3));
      format.setIndent(0);
    }
    cursor.setBlockFormat(format);
    styleFragments(&document, block, format.headingLevel(), quote > 0, code);
  }
  styleTables(document);
  editor.endEditBlock();
  // The last block needs no space under it: the bubble's padding ends it.
  QTextBlock last = document.lastBlock();
  if (last.isValid()) {
    QTextBlockFormat format = last.blockFormat();
    format.setBottomMargin(isCodeBlock(format) ? kChatCodePadding : 0);
    QTextCursor(last).setBlockFormat(format);
  }
  // Nor are the first block's top margin and the last one's bottom margin
  // kept: a code box opening or closing the answer needs the document to
  // leave room for its padding.
  QTextFrameFormat root = document.rootFrame()->frameFormat();
  root.setTopMargin(isCodeLine(document.firstBlock()) ? kChatCodePadding : 0);
  root.setBottomMargin(isCodeLine(last) ? std::max(0.0, kChatCodePadding - roomBelowLastLine(chatCodeFont()))
                                        : 0);
  document.rootFrame()->setFrameFormat(root);
}

void setChatPlainText(QTextDocument& document, const QString& text) {
  document.setDocumentMargin(0);
  document.setDefaultFont(chatFont(kChatBaseSize));
  document.setPlainText(text);
  QTextCursor cursor(&document);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLineHeight(kChatLineHeight, QTextBlockFormat::ProportionalHeight);
  cursor.mergeBlockFormat(block);
  QTextCharFormat character;
  character.setForeground(QColor(Qt::white));
  cursor.mergeCharFormat(character);
}

std::vector<ChatDecoration> chatDecorations(QTextDocument& document) {
  // Boxes follow the laid-out lines (margins are the layout's business).
  std::vector<ChatDecoration> decorations;
  std::optional<QRectF> code;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat format = block.blockFormat();
    const QTextLayout* layout = block.layout();
    if (!layout) continue;
    const QRectF lines = layout->boundingRect().translated(layout->position());
    if (isCodeBlock(format)) {
      const QRectF box(0, lines.top() - kChatCodePadding, document.textWidth(), lines.height() + 2 * kChatCodePadding);
      code = code ? code->united(box) : box;
      for (int i = 1; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF part = line.rect().translated(layout->position());
        decorations.push_back(
            {ChatDecoration::Kind::WrapMark,
             QRectF(part.left() - kChatWrapIndent, part.top(), kChatWrapIndent, part.height())});
      }
    } else if (code) {
      decorations.push_back({ChatDecoration::Kind::CodeBlock, *code});
      code.reset();
    }
    if (const int level = quoteLevel(format); level > 0) {
      for (int i = 0; i < level; ++i) {
        decorations.push_back({ChatDecoration::Kind::QuoteBar, QRectF(i * (kChatQuotePadding + 3), lines.top(), 3, lines.height())});
      }
    }
  }
  if (code) decorations.push_back({ChatDecoration::Kind::CodeBlock, *code});
  return decorations;
}

ChatDocument::ChatDocument(QObject* parent) : QTextDocument(parent) {
  // Asked before loadResource: answers nothing either, whatever default the
  // application may set.
  setResourceProvider([](const QUrl&) { return QVariant(); });
}

QVariant ChatDocument::loadResource(int, const QUrl&) { return {}; }

bool openChatLink(const QString& href) {
  if (href.isEmpty()) return false;
  const QUrl url(href, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  QDesktopServices::openUrl(url);
  return true;
}

}  // namespace quenvex::screens
