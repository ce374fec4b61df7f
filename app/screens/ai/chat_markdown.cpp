#include "screens/ai/chat_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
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

bool isFenceLine(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
}

QFont chatFont(double px, int weight = 400) {
  QFont font = ui::textFont(px, weight);
  return font;
}

bool isCodeBlock(const QTextBlockFormat& format) {
  return format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence);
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
    QFont font = chatFont(inlineCode || code ? 14 : size, bold ? 700 : 400);
    if (inlineCode || code) font.setFamilies({QStringLiteral("monospace")});
    font.setItalic(italic);
    font.setStrikeOut(strike);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setProperty(QTextFormat::FontSizeAdjustment, 0);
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
  document.setMarkdown(keepSingleLineBreaks(source), QTextDocument::MarkdownDialectGitHub);
  QTextCursor editor(&document);
  editor.beginEditBlock();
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
      format.setLeftMargin(kChatCodePadding);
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

bool openChatLink(const QString& href) {
  if (href.isEmpty()) return false;
  const QUrl url(href, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  QDesktopServices::openUrl(url);
  return true;
}

}  // namespace quenvex::screens
