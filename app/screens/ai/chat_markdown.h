#pragma once
// The assistant's answers as Markdown (GitHub dialect): a text document with
// the chat's look applied, laid out once per width by whoever shows it.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <vector>

namespace quenvex::screens {

// A single line break of the source stays a line break (Markdown would join
// the lines); fenced code and table rows are left as they are.
QString keepSingleLineBreaks(const QString& source);

// Fills `document` with `source` rendered as Markdown in the chat's style.
void setChatMarkdown(QTextDocument& document, const QString& source);
// Fills `document` with `text` as it is (the user's own messages).
void setChatPlainText(QTextDocument& document, const QString& text);

// What the document cannot draw itself: code-block boxes and quote bars,
// found after each layout.
struct ChatDecoration {
  enum class Kind { CodeBlock, QuoteBar };
  Kind kind;
  QRectF rect;
};
std::vector<ChatDecoration> chatDecorations(QTextDocument& document);

// The link at a web address opens through the desktop; a target without a
// scheme, or one that is not an address, does nothing. False when ignored.
bool openChatLink(const QString& href);

}  // namespace quenvex::screens
