/*
 * Gathers the OS version and the machine's vendor and model from files under a given root, and the
 * package version from build-time macros. os-release is required and must hold a VERSION_ID; the
 * DMI files are optional and their text is trimmed.
 */
#include "device/device_info.h"

#include <QDir>
#include <QFile>

#include "device/os_release.h"

namespace quenvex::device {
namespace {

std::optional<QString> readText(const QString& path) {
  QFile file(path);
  // A file that is missing and one that cannot be opened both give nullopt.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

// /etc/os-release, or /usr/lib/os-release only when the former is missing
// (os-release(5)).
std::expected<QString, QString> readOsRelease(const QDir& root) {
  // The first readable file wins. An /etc file without VERSION_ID still hides /usr/lib, because
  // the key is looked up only after a file has been chosen.
  for (const char* candidate : {"etc/os-release", "usr/lib/os-release"}) {
    if (auto text = readText(root.filePath(QLatin1String(candidate)))) return *text;
  }
  return std::unexpected(QStringLiteral("no readable os-release under %1").arg(root.path()));
}

QString readDmi(const QDir& root, const char* name) {
  // A missing DMI file becomes an empty text; trimming turns "LENOVO\n" into "LENOVO".
  return readText(root.filePath(QStringLiteral("sys/class/dmi/id/") + QLatin1String(name)))
      .value_or(QString())
      .trimmed();
}

}  // namespace

std::expected<DeviceInfo, QString> readDeviceInfo(const QString& root) {
  const QDir rootDir(root);
  const auto osRelease = readOsRelease(rootDir);
  if (!osRelease) return std::unexpected(osRelease.error());
  const auto versionId = osReleaseValue(*osRelease, QStringLiteral("VERSION_ID"));
  if (!versionId)
    return std::unexpected(QStringLiteral("os-release under %1 has no VERSION_ID").arg(rootDir.path()));
  return DeviceInfo{*versionId, readDmi(rootDir, "sys_vendor"), readDmi(rootDir, "product_name")};
}

PackageInfo packageInfo() {
  // Both values come from macros defined when the program is built.
  return {QStringLiteral(QUENVEX_PACKAGE_VERSION), QStringLiteral(QUENVEX_BUILD_NUMBER)};
}

}  // namespace quenvex::device
