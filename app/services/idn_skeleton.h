#pragma once
// ICU's strings from and to Qt's, and the skeleton of a text: the prototype
// characters it looks like (UTS 39's table of confusables), which two texts
// that pass for one another share.
#include <optional>

#include <QString>

#include <unicode/unistr.h>

namespace quenvex::app::idn {

inline icu::UnicodeString toIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

inline QString fromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Nothing when ICU cannot make it.
std::optional<icu::UnicodeString> skeletonOf(const icu::UnicodeString& text);

}  // namespace quenvex::app::idn
