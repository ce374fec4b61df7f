#include "prefs/ini_preferences.h"

#include <QSettings>
#include <QStandardPaths>

#include "prefs/ini_entry_codec.h"

namespace quenvex::prefs {
namespace {

// QSettings keeps its first error for the object's life: one object an operation.
class IniFile {
 public:
  explicit IniFile(const QString& path) : path_(path), settings_(path, QSettings::IniFormat) {}

  QSettings& settings() { return settings_; }

  // A FormatError only says that the file held lines QSettings could not
  // parse; the write drops them, so it is no failure of the write.
  void writeThrough() {
    settings_.sync();
    if (settings_.status() == QSettings::AccessError) {
      throw PreferencesException(QStringLiteral("preferences could not be written to %1").arg(path_));
    }
  }

 private:
  const QString& path_;
  QSettings settings_;
};

}  // namespace

QString IniPreferences::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/quenvex/preferences.ini");
}

IniPreferences::IniPreferences(QString path) : path_(std::move(path)) {}

std::optional<PreferenceValue> IniPreferences::get(const QString& key) const {
  IniFile file(path_);
  return ini::decodeValue(file.settings().value(ini::encodeKey(key)));
}

void IniPreferences::set(const QString& key, const PreferenceValue& value) {
  if (key.isEmpty()) throw PreferencesException(QStringLiteral("a preference needs a key"));
  IniFile file(path_);
  file.settings().setValue(ini::encodeKey(key), ini::encodeValue(value));
  file.writeThrough();
}

void IniPreferences::remove(const QString& key) {
  if (key.isEmpty()) return;
  IniFile file(path_);
  file.settings().remove(ini::encodeKey(key));
  file.writeThrough();
}

void IniPreferences::clear() {
  IniFile file(path_);
  file.settings().clear();
  file.writeThrough();
}

QStringList IniPreferences::keys() const {
  IniFile file(path_);
  QStringList keys;
  for (const QString& stored : file.settings().allKeys()) {
    const auto key = ini::decodeKey(stored);
    if (key && ini::decodeValue(file.settings().value(stored))) keys.append(*key);
  }
  return keys;
}

}  // namespace quenvex::prefs
