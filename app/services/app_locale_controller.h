#pragma once
// The user's choice of application language: stored under "app_locale" in
// the preferences, or absent to follow the system.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "l10n/locale.h"

namespace quenvex::prefs {
class Preferences;
}

namespace quenvex::app {

class AppLocaleController {
 public:
  static constexpr const char* kPreferenceKey = "app_locale";

  AppLocaleController() = default;
  AppLocaleController(const AppLocaleController&) = delete;
  AppLocaleController& operator=(const AppLocaleController&) = delete;

  // The chosen locale; nullopt follows the system.
  const std::optional<Locale>& locale() const { return locale_; }

  // Reads the stored choice and notifies. A damaged entry follows the system.
  QCoro::Task<void> load();
  // Keeps `locale` as given, stores its tag (or removes the entry when it has
  // none), then notifies. Store failures reach the caller.
  QCoro::Task<void> setLocale(std::optional<Locale> locale);

  // Listeners run on the UI thread after each load or change.
  using Listener = std::function<void()>;
  int addListener(Listener listener);
  void removeListener(int id);

  static std::optional<Locale> localeFromTag(const std::optional<QString>& tag);
  static std::optional<QString> tagFromLocale(const std::optional<Locale>& locale);
  // en, es, zh_Hans, fa, ru, in that order.
  static const QList<Locale>& supportedLocales();
  // The locale the application shows for `device` (the chosen one, else the
  // system's); countries are ignored, Chinese falls back to Simplified.
  static Locale resolve(const std::optional<Locale>& device, const QList<Locale>& supported);

  // The controller for code with no scope above it: made on first use, never loaded.
  static AppLocaleController& fallback();

 private:
  prefs::Preferences& preferences();
  void notify();

  std::optional<Locale> locale_;
  std::shared_ptr<prefs::Preferences> preferences_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
};

// The system's preferred locale from the environment, as the C library reads
// it: LANGUAGE's first entry, else LC_ALL, LC_MESSAGES, LANG; "C", "POSIX" or
// nothing set gives none. A script is never guessed.
std::optional<Locale> deviceLocale(const std::function<QString(const char*)>& environment);
std::optional<Locale> deviceLocale();

}  // namespace quenvex::app
