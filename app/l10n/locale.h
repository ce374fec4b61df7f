#pragma once

#include <QString>
#include <QStringView>

namespace quenvex {

// A locale as language, script and country codes, each possibly absent.
// Unlike QLocale it keeps an absent script absent (QLocale fills in the likely
// one), which the choice between the Chinese tables depends on.
class Locale {
 public:
  // Deprecated language subtags are replaced by their current ones ("iw" -> "he").
  explicit Locale(QStringView languageCode, QStringView scriptCode = {}, QStringView countryCode = {});

  const QString& languageCode() const { return m_language; }
  const QString& scriptCode() const { return m_script; }
  const QString& countryCode() const { return m_country; }

  // The codes joined by '_', absent ones left out: "en", "zh_Hant_TW".
  QString toString() const;

  friend bool operator==(const Locale&, const Locale&) = default;

 private:
  QString m_language;
  QString m_script;
  QString m_country;
};

}  // namespace quenvex
