#include "l10n/locale.h"

#include <unicode/locid.h>

namespace quenvex {
namespace {

bool isLanguageSubtag(QStringView code) {
  if (code.size() < 2 || code.size() > 8) return false;
  for (QChar c : code) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return true;
}

// ICU's alias data holds the registry's deprecated language subtags.
QString canonicalLanguage(QStringView code) {
  if (!isLanguageSubtag(code)) return code.toString();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(code.toLatin1().constData());
  locale.canonicalize(status);
  const QString language = QString::fromLatin1(locale.getLanguage());
  return U_SUCCESS(status) && !language.isEmpty() ? language : code.toString();
}

}  // namespace

Locale::Locale(QStringView languageCode, QStringView scriptCode, QStringView countryCode)
    : m_language(canonicalLanguage(languageCode)),
      m_script(scriptCode.toString()),
      m_country(countryCode.toString()) {}

QString Locale::toString() const {
  QString out = m_language;
  for (const QString* part : {&m_script, &m_country}) {
    if (!part->isEmpty()) out += u'_' + *part;
  }
  return out;
}

}  // namespace quenvex
