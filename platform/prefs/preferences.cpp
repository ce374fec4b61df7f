/*
 * Holds the process-wide default store, the typed getters every Preferences shares, and the
 * in-memory store. defaultInstance creates an IniPreferences at the default path on first use,
 * unless setDefaultInstance installed a store before that. Setting nullptr makes the next call
 * create a new file-backed store. Each typed getter calls the virtual get and returns nullopt both
 * when the key is absent and when the value holds another alternative.
 */
#include "prefs/preferences.h"

#include "prefs/ini_preferences.h"

namespace quenvex::prefs {
namespace {

std::shared_ptr<Preferences>& installed() {
  static std::shared_ptr<Preferences> preferences;
  return preferences;
}

template <typename T>
std::optional<T> typed(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  // No value is converted between alternatives: getInt on a stored double 0.5 gives nullopt, not
  // 0.
  if (const T* v = std::get_if<T>(&*value)) return *v;
  return std::nullopt;
}

}  // namespace

std::optional<QString> Preferences::getString(const QString& key) const { return typed<QString>(get(key)); }
std::optional<bool> Preferences::getBool(const QString& key) const { return typed<bool>(get(key)); }
std::optional<qint64> Preferences::getInt(const QString& key) const { return typed<qint64>(get(key)); }

std::shared_ptr<Preferences> Preferences::defaultInstance() {
  if (!installed()) installed() = std::make_shared<IniPreferences>(IniPreferences::defaultPath());
  return installed();
}

void Preferences::setDefaultInstance(std::shared_ptr<Preferences> preferences) {
  installed() = std::move(preferences);
}

std::optional<PreferenceValue> InMemoryPreferences::get(const QString& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::nullopt : std::optional<PreferenceValue>(it->second);
}

void InMemoryPreferences::set(const QString& key, const PreferenceValue& value) {
  // The check comes before values_ is touched, so a failing write leaves the map as it was.
  if (failWrites_) throw PreferencesException(QStringLiteral("preferences write failed (test)"));
  values_[key] = value;
}

void InMemoryPreferences::remove(const QString& key) {
  if (failWrites_) throw PreferencesException(QStringLiteral("preferences write failed (test)"));
  values_.erase(key);
}

void InMemoryPreferences::clear() {
  if (failWrites_) throw PreferencesException(QStringLiteral("preferences write failed (test)"));
  values_.clear();
}

QStringList InMemoryPreferences::keys() const {
  QStringList out;
  for (const auto& [key, value] : values_) out.append(key);
  return out;
}

}  // namespace quenvex::prefs
