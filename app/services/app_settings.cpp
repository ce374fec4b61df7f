#include "services/app_settings.h"

#include <optional>

#include <QDir>
#include <QStringList>

#ifndef QUENVEX_INSTALLED_ASSETS_DIR
#define QUENVEX_INSTALLED_ASSETS_DIR "/usr/share/quenvex/assets"
#endif

namespace quenvex::app {
namespace {

constexpr const char* kDefaultOrigin = "https://api.quenvex.example";
constexpr const char* kDefaultMirrors =
    "https://mirror-a.quenvex.example/cfg.enc,https://mirror-b.quenvex.example/cfg.enc";
constexpr const char* kDefaultDirectProbe = "https://www.google.com/generate_204";
constexpr const char* kDefaultSupportEmail = "support@quenvex.example";
constexpr const char* kDefaultDirectoryKey = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

QString fromEnvironment(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

std::optional<AppSettings>& overridden() {
  static std::optional<AppSettings> settings;
  return settings;
}

}  // namespace

AppSettings AppSettings::fromEnvironment() {
  AppSettings s;
  s.apiOrigin = QUrl(app::fromEnvironment("QUENVEX_API_ORIGIN", kDefaultOrigin));
  for (const QString& mirror :
       app::fromEnvironment("QUENVEX_MIRRORS", kDefaultMirrors).split(u',', Qt::SkipEmptyParts)) {
    s.mirrors.append(QUrl(mirror.trimmed()));
  }
  s.directoryKeyHex = app::fromEnvironment("QUENVEX_DIRECTORY_KEY", kDefaultDirectoryKey);
  s.assetsDir = app::fromEnvironment("QUENVEX_ASSETS_DIR", QStringLiteral(QUENVEX_INSTALLED_ASSETS_DIR));
  s.extraCaFile = qEnvironmentVariable("QUENVEX_EXTRA_CA_FILE");
  s.directProbeUrl = QUrl(app::fromEnvironment("QUENVEX_DIRECT_PROBE_URL", kDefaultDirectProbe));
  s.supportEmail = app::fromEnvironment("QUENVEX_SUPPORT_EMAIL", kDefaultSupportEmail);
  return s;
}

const AppSettings& AppSettings::current() {
  static const AppSettings fromEnv = fromEnvironment();
  return overridden() ? *overridden() : fromEnv;
}

void AppSettings::set(AppSettings settings) { overridden() = std::move(settings); }

QString AppSettings::assetPath(const QString& name) const { return QDir(assetsDir).filePath(name); }

}  // namespace quenvex::app
