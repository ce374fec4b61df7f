#include "services/app_locale_controller.h"

#include <QRegularExpression>

#include "prefs/preferences.h"

namespace quenvex::app {
namespace {

const QString kHans = QStringLiteral("Hans");

bool sameLanguageAndScript(const Locale& a, const Locale& b) {
  return a.languageCode() == b.languageCode() && a.scriptCode() == b.scriptCode();
}

// "zh_TW.UTF-8@latin" -> zh, country TW. Codeset and modifier say nothing
// about the language; a script is not inferred from them.
std::optional<Locale> fromPosixName(QString name) {
  name = name.section(u'@', 0, 0).section(u'.', 0, 0);
  if (name.isEmpty() || name == u"C" || name == u"POSIX") return std::nullopt;
  static const QRegularExpression shape(QStringLiteral("^([A-Za-z]{2,8})(?:[_-]([A-Za-z]{2}|[0-9]{3}))?$"));
  const QRegularExpressionMatch match = shape.match(name);
  if (!match.hasMatch()) return std::nullopt;
  return Locale(match.captured(1).toLower(), {}, match.captured(2).toUpper());
}

}  // namespace

QCoro::Task<void> AppLocaleController::load() {
  locale_ = localeFromTag(preferences().getString(QString::fromLatin1(kPreferenceKey)));
  notify();
  co_return;
}

QCoro::Task<void> AppLocaleController::setLocale(std::optional<Locale> locale) {
  locale_ = locale;
  const QString key = QString::fromLatin1(kPreferenceKey);
  if (const auto tag = tagFromLocale(locale)) {
    preferences().set(key, *tag);
  } else {
    preferences().remove(key);
  }
  notify();
  co_return;
}

int AppLocaleController::addListener(Listener listener) {
  listeners_.emplace(nextListener_, std::move(listener));
  return nextListener_++;
}

void AppLocaleController::removeListener(int id) { listeners_.erase(id); }

void AppLocaleController::notify() {
  // A copy: a listener may add or remove listeners.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

prefs::Preferences& AppLocaleController::preferences() {
  if (!preferences_) preferences_ = prefs::Preferences::defaultInstance();
  return *preferences_;
}

std::optional<Locale> AppLocaleController::localeFromTag(const std::optional<QString>& tag) {
  if (!tag) return std::nullopt;
  if (*tag == u"zh_Hans") return Locale(u"zh", kHans);
  for (const char* language : {"en", "es", "fa", "ru"}) {
    if (*tag == QLatin1String(language)) return Locale(QString::fromLatin1(language));
  }
  return std::nullopt;
}

std::optional<QString> AppLocaleController::tagFromLocale(const std::optional<Locale>& locale) {
  if (!locale) return std::nullopt;
  if (locale->languageCode() == u"zh" && locale->scriptCode() == kHans) return QStringLiteral("zh_Hans");
  for (const Locale& supported : supportedLocales()) {
    if (*locale == supported) return supported.languageCode();
  }
  return std::nullopt;
}

const QList<Locale>& AppLocaleController::supportedLocales() {
  static const QList<Locale> locales = {Locale(u"en"), Locale(u"es"), Locale(u"zh", kHans), Locale(u"fa"),
                                        Locale(u"ru")};
  return locales;
}

Locale AppLocaleController::resolve(const std::optional<Locale>& device, const QList<Locale>& supported) {
  if (!device) return Locale(u"en");
  for (const Locale& candidate : supported) {
    if (sameLanguageAndScript(candidate, *device)) return candidate;
  }
  for (const Locale& candidate : supported) {
    if (candidate.languageCode() == device->languageCode() && candidate.scriptCode().isEmpty()) return candidate;
  }
  if (device->languageCode() == u"zh") return Locale(u"zh", kHans);
  return Locale(u"en");
}

AppLocaleController& AppLocaleController::fallback() {
  static AppLocaleController controller;
  return controller;
}

std::optional<Locale> deviceLocale(const std::function<QString(const char*)>& environment) {
  const QString languages = environment("LANGUAGE");
  if (!languages.isEmpty()) {
    if (auto first = fromPosixName(languages.section(u':', 0, 0))) return first;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = environment(variable);
    if (!value.isEmpty()) return fromPosixName(value);
  }
  return std::nullopt;
}

std::optional<Locale> deviceLocale() {
  return deviceLocale([](const char* name) { return qEnvironmentVariable(name); });
}

}  // namespace quenvex::app
