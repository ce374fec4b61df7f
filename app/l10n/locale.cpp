#include "l10n/locale.h"

#include <map>

namespace quenvex {
namespace {

// The language-subtag registry's deprecated two-letter language subtags and
// their preferred values. Only these are replaced: aliases that are not
// deprecated (cmn, pes, tl, sh...) keep their own code.
QString canonicalLanguage(QStringView code) {
  static const std::map<QString, QString> preferred = {
      {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
      {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
      {QStringLiteral("mo"), QStringLiteral("ro")}};
  auto it = preferred.find(code.toString().toLower());
  return it == preferred.end() ? code.toString() : it->second;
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
