#pragma once
// Preferences in an INI file (QSettings). Each value is stored with its type
// and each key in a form QSettings leaves alone, so both come back exactly as
// given; an entry that cannot be decoded counts as absent.
#include <QString>

#include "prefs/preferences.h"

namespace quenvex::prefs {

class IniPreferences final : public Preferences {
 public:
  // The application's file: $XDG_CONFIG_HOME/quenvex/preferences.ini.
  static QString defaultPath();

  explicit IniPreferences(QString path);

  std::optional<PreferenceValue> get(const QString& key) const override;
  // Each change is written through at once; PreferencesException when the
  // file cannot be written.
  void set(const QString& key, const PreferenceValue& value) override;
  void remove(const QString& key) override;
  void clear() override;
  QStringList keys() const override;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace quenvex::prefs
