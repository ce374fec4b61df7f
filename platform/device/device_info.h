#pragma once
// What the application tells the service about this machine and itself.
#include <expected>

#include <QString>

namespace quenvex::device {

struct DeviceInfo {
  // VERSION_ID of /etc/os-release (or of /usr/lib/os-release when the
  // former is missing), unquoted, e.g. "12" or "22.04".
  QString osVersionId;
  // /sys/class/dmi/id/sys_vendor and product_name, as read (trimmed).
  QString vendor;
  QString model;
};

// Reads the files under `root` (tests point it at a folder of their own).
// Fails, with a reason, when os-release is unreadable or has no VERSION_ID;
// unreadable DMI files give empty texts.
std::expected<DeviceInfo, QString> readDeviceInfo(const QString& root = QStringLiteral("/"));

struct PackageInfo {
  QString version;      // the build's version, e.g. "0.1.0"
  QString buildNumber;  // the build number, e.g. "1"
};

PackageInfo packageInfo();

}  // namespace quenvex::device
