/*
 * Keeps at most one TunnelConfiguration as a JSON object in a single file. Reads go through
 * readStored and fromJson, where a missing file yields no configuration and an unopenable file or
 * a document that is not an object yields an error text. Saves go through toJson and
 * writeAtomically, which writes a temporary file beside the target with mode 0600, syncs it and
 * renames it over the target. loadAll and load share the read path and differ only in whether an
 * absent file is an error.
 */
#include "netext/configuration_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenvex::netext {
namespace {

// Provider configuration values are written as JSON strings; the protocolConfiguration key is left
// out when the optional is empty, which fromJson reads back as nullopt.
QJsonObject toJson(const TunnelConfiguration& configuration) {
  QJsonObject object{{"localizedDescription", QString::fromStdString(configuration.localizedDescription)},
                     {"enabled", configuration.enabled}};
  if (const auto& protocol = configuration.protocolConfiguration) {
    QJsonObject provider;
    for (const auto& [key, value] : protocol->providerConfiguration) {
      provider.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    object.insert(
        "protocolConfiguration",
        QJsonObject{{"providerBundleIdentifier", QString::fromStdString(protocol->providerBundleIdentifier)},
                    {"serverAddress", QString::fromStdString(protocol->serverAddress)},
                    {"providerConfiguration", provider}});
  }
  return object;
}

// Missing or wrongly typed fields read as defaults: empty strings, enabled false, and an empty
// provider map when providerConfiguration is not an object.
TunnelConfiguration fromJson(const QJsonObject& object) {
  TunnelConfiguration configuration;
  configuration.localizedDescription = object.value("localizedDescription").toString().toStdString();
  configuration.enabled = object.value("enabled").toBool();
  if (object.value("protocolConfiguration").isObject()) {
    const QJsonObject protocol = object.value("protocolConfiguration").toObject();
    TunnelProviderProtocol result;
    result.providerBundleIdentifier = protocol.value("providerBundleIdentifier").toString().toStdString();
    result.serverAddress = protocol.value("serverAddress").toString().toStdString();
    const QJsonObject provider = protocol.value("providerConfiguration").toObject();
    for (auto it = provider.begin(); it != provider.end(); ++it) {
      result.providerConfiguration[it.key().toStdString()] = it.value().toString().toStdString();
    }
    configuration.protocolConfiguration = std::move(result);
  }
  return configuration;
}

std::string systemError(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// Three outcomes: an empty optional when the file does not exist, an error when it cannot be
// opened or does not hold a JSON object, otherwise the parsed configuration.
std::expected<std::optional<TunnelConfiguration>, std::string> readStored(const std::filesystem::path& file) {
  QFile input(QString::fromStdString(file.string()));
  if (!input.exists()) return std::nullopt;
  if (!input.open(QIODevice::ReadOnly)) {
    return std::unexpected("cannot read " + file.string() + ": " + input.errorString().toStdString());
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
  // Any document that is not an object is refused, a well-formed JSON array included.
  if (!document.isObject()) {
    return std::unexpected("cannot parse " + file.string() + ": " + parseError.errorString().toStdString());
  }
  return fromJson(document.object());
}

// Writes the whole text beside the target, then renames it over the target.
std::optional<std::string> writeAtomically(const std::filesystem::path& file, const QByteArray& text) {
  std::error_code ignored;
  // A failure to create the directory is ignored here; it surfaces through the open below, with
  // open's errno.
  std::filesystem::create_directories(file.parent_path(), ignored);
  // The temporary sits in the target's directory, so the rename stays within one filesystem;
  // O_TRUNC below empties a leftover from an interrupted save.
  const std::filesystem::path temporary = file.string() + ".tmp";
  // Mode 0600 applies only when open creates the file, and the umask may narrow it.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("cannot create", temporary, errno);
  ::fchmod(fd, 0600);  // an older leftover may carry other bits
  qsizetype written = 0;
  // write may take less than asked; the loop resumes from the offset reached. Example: for 1000
  // bytes, a first write of 600 leaves a second call asking for 400 from offset 600.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
    // An interrupted write is retried; a return of 0 counts as a failure so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return systemError("cannot write", temporary, error);
    }
    written += n;
  }
  // Syncing before the rename puts the new content on disk before it takes the target's name, so a
  // crash cannot leave the target holding a partial file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return systemError("cannot flush", temporary, error);
  }
  // rename replaces the target in one step, so a reader sees either the old file or the new one,
  // whole.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return systemError("cannot replace", file, error);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path xdgConfigHome() {
  // Only an absolute XDG_CONFIG_HOME is used; an empty or relative value falls back to HOME, and
  // an unset HOME gives /.config.
  if (const char* configured = std::getenv("XDG_CONFIG_HOME"); configured && *configured == '/') {
    return configured;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".config";
}

std::filesystem::path ConfigurationStore::defaultFile() {
  return xdgConfigHome() / "quenvex" / "tunnel-provider.json";
}

// The list holds zero or one configuration, since the file stores a single object.
std::expected<std::vector<TunnelConfiguration>, std::string> ConfigurationStore::loadAll() const {
  auto stored = readStored(file_);
  if (!stored) return std::unexpected(stored.error());
  std::vector<TunnelConfiguration> list;
  if (*stored) list.push_back(std::move(**stored));
  return list;
}

// Written as indented JSON; nullopt means the file was replaced, otherwise the text says which
// step failed.
std::optional<std::string> ConfigurationStore::save(const TunnelConfiguration& configuration) const {
  return writeAtomically(file_, QJsonDocument(toJson(configuration)).toJson(QJsonDocument::Indented));
}

// Unlike loadAll, a missing file is an error here; `configuration` is left untouched on any error.
std::optional<std::string> ConfigurationStore::load(TunnelConfiguration& configuration) const {
  auto stored = readStored(file_);
  if (!stored) return stored.error();
  if (!*stored) return "no stored configuration at " + file_.string();
  configuration = std::move(**stored);
  return std::nullopt;
}

}  // namespace quenvex::netext
