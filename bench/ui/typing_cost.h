#pragma once
// The program's text fields that grow with their text (the chat's input and
// the help page's description) holding a long text: what a typed key and a
// paste of the text cost, against a bare QPlainTextEdit doing the same.
#include <QString>

namespace quenvex::bench {

enum class TypingField { bare, chat, help };

struct TypingCost {
  double pasteMs = 0;  // the text pasted into the empty field, and the field drawn
  double keyMs = 0;    // median of the keys typed at the text's end, each drawn
  double worstKeyMs = 0;
  int keys = 0;
};

// `bytes` of text in lines of `lineLength` characters (the line break
// included), or on one line when `lineLength` is 0: words, so that it wraps.
QString typingText(int bytes, int lineLength);
const char* nameOf(TypingField field);
TypingCost measureTyping(TypingField field, const QString& text, int keys);

}  // namespace quenvex::bench
