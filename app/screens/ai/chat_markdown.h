#pragma once
// The assistant's answers as Markdown (GitHub dialect): a text document with
// the chat's look applied, laid out once per width by whoever shows it.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <vector>

namespace quenvex::screens {

// A document for text from the network: it loads no resource the text names
// (no local file, no address), so an answer can neither show a file of this
// machine nor read one without end.
class ChatDocument : public QTextDocument {
 public:
  explicit ChatDocument(QObject* parent = nullptr);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// A single line break of the source stays a line break (Markdown would join
// the lines); fenced code and table rows are left as they are.
QString keepSingleLineBreaks(const QString& source);

// Fills `document` with `source` rendered as Markdown in the chat's style.
// Raw HTML stays text, and an image shows as its alternative text, or as
// its address when it has none.
void setChatMarkdown(QTextDocument& document, const QString& source);
// Fills `document` with `text` as it is (the user's own messages).
void setChatPlainText(QTextDocument& document, const QString& text);

// What the document cannot draw itself: code-block boxes, quote bars and the
// marks before a code line's wrapped parts, found after each layout.
struct ChatDecoration {
  enum class Kind { CodeBlock, QuoteBar, WrapMark };
  Kind kind;
  QRectF rect;
};
std::vector<ChatDecoration> chatDecorations(QTextDocument& document);

// The link at a web address opens through the desktop; a target without a
// scheme, or one that is not an address, does nothing. False when ignored.
bool openChatLink(const QString& href);

}  // namespace quenvex::screens
