/*
 * Finds and reads the JSON file that the provider shares with the host, in an absolute
 * XDG_RUNTIME_DIR or else the configuration folder.
 */
#include "netext/shared_settings.h"

#include <cstdlib>

#include <QFile>
#include <QJsonDocument>

#include "netext/configuration_store.h"

namespace quenvex::netext {

std::filesystem::path sharedSettingsFile(const std::string& suite) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime && *runtime == '/' ? std::filesystem::path(runtime) : xdgConfigHome();
  return folder / "quenvex" / (suite + ".json");
}

std::optional<QJsonObject> openSharedSettings(const std::filesystem::path& file) {
  QFile input(QString::fromStdString(file.string()));
  // A missing or unreadable file gives nothing, as does text that does not parse or a top level
  // that is not an object.
  if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(input.readAll());
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

}  // namespace quenvex::netext
