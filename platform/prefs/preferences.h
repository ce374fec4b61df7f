#pragma once
// The key-value preferences store: small typed values that survive restarts.
// A value comes back with the type it was stored with.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include <QString>
#include <QStringList>

namespace quenvex::prefs {

using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

// The store could not be written (or read back).
class PreferencesException : public std::runtime_error {
 public:
  explicit PreferencesException(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<PreferenceValue> get(const QString& key) const = 0;
  // Writes through to the store; throws PreferencesException when it fails.
  virtual void set(const QString& key, const PreferenceValue& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual void clear() = 0;
  virtual QStringList keys() const = 0;

  // The value when it is a text; absent or of another type: nullopt.
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;

  // The application's store (an INI file under the XDG config folder,
  // quenvex/preferences.ini), unless a test installed another one.
  static std::shared_ptr<Preferences> defaultInstance();
  static void setDefaultInstance(std::shared_ptr<Preferences> preferences);
};

// A store in memory, for tests.
class InMemoryPreferences final : public Preferences {
 public:
  std::optional<PreferenceValue> get(const QString& key) const override;
  void set(const QString& key, const PreferenceValue& value) override;
  void remove(const QString& key) override;
  void clear() override;
  QStringList keys() const override;
  // Every later write fails, as a full disk would.
  void failWrites(bool fail = true) { failWrites_ = fail; }

 private:
  std::map<QString, PreferenceValue> values_;
  bool failWrites_ = false;
};

}  // namespace quenvex::prefs
