#include "device/device_info.h"

namespace quenvex::device {

std::expected<DeviceInfo, QString> readDeviceInfo(const QString&) {
  return std::unexpected(QStringLiteral("not read yet"));
}

PackageInfo packageInfo() { return {QStringLiteral(QUENVEX_PACKAGE_VERSION), QStringLiteral(QUENVEX_BUILD_NUMBER)}; }

}  // namespace quenvex::device
