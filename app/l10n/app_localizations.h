#pragma once

// The message catalogue: one table per language, all answering the same keys.
// A language is a data file; the generated list (l10n/languages.inc) names the
// class below that answers for it.
// Getters return references to constant texts; composed messages build a new text.

#include "l10n/locale.h"
#include "l10n/message_keys.h"
#include "l10n/message_template.h"

#include <QString>

#include <expected>
#include <initializer_list>
#include <memory>

class QWidget;

namespace quenvex {

class AppLocalizationsDelegate;

class AppLocalizations {
 public:
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;
  virtual ~AppLocalizations() = 0;

  // Canonical tag of the table's locale: "en", "es", "fa", "ru", "zh", "zh_Hans".
  const QString canonicalLocale;

  static const AppLocalizationsDelegate delegate;

  // The table installed for `context` (see AppLocalizationsScope), or null.
  // Defined with the scope, in quenvex_l10n_widgets.
  static std::shared_ptr<const AppLocalizations> of(const QWidget* context);

#include "l10n/message_keys.inc"

 protected:
  AppLocalizations(QString canonicalLocale, const catalogue::Table& table);

 private:
  const QString& text(catalogue::Text key) const { return m_table.texts[static_cast<std::size_t>(key)]; }
  QString compose(catalogue::Message key, std::initializer_list<catalogue::Argument> args) const;

  const catalogue::Table& m_table;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn();
};

class AppLocalizationsEs final : public AppLocalizations {
 public:
  AppLocalizationsEs();
};

class AppLocalizationsFa final : public AppLocalizations {
 public:
  AppLocalizationsFa();
};

class AppLocalizationsRu final : public AppLocalizations {
 public:
  AppLocalizationsRu();
};

class AppLocalizationsZh : public AppLocalizations {
 public:
  AppLocalizationsZh();

 protected:
  explicit AppLocalizationsZh(QString canonicalLocale);
};

// Simplified Chinese: every text is the Chinese table's.
class AppLocalizationsZhHans final : public AppLocalizationsZh {
 public:
  AppLocalizationsZhHans();
};

struct LocalizationError {
  QString message;
};

using LookupResult = std::expected<std::unique_ptr<AppLocalizations>, LocalizationError>;

// A new table for `locale` on every call; an unsupported language is an error.
LookupResult lookupAppLocalizations(const Locale& locale);

// What the application's localisation settings are handed; its one instance is
// AppLocalizations::delegate.
class AppLocalizationsDelegate {
 public:
  bool isSupported(const Locale& locale) const;
  // Completed at once: no waiting, no input or output.
  LookupResult load(const Locale& locale) const;
  bool shouldReload(const AppLocalizationsDelegate& old) const;

 private:
  friend class AppLocalizations;
  AppLocalizationsDelegate() = default;
};

}  // namespace quenvex
