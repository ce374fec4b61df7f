#include "services/user_agent.h"

#include <QStringList>

namespace quenvex::app {
namespace {

constexpr const char* kProduct = "Quenvex/1.0";

// The characters that would break the text's structure, and control
// characters, become spaces.
QString withoutStructure(const QString& text) {
  QString cleaned = text;
  for (QChar& c : cleaned) {
    if (c == u'/' || c == u';' || c == u'(' || c == u')' || c.category() == QChar::Other_Control) c = u' ';
  }
  return cleaned.trimmed();
}

QString hardwareName(const QString& text) {
  const QString cleaned = withoutStructure(text);
  return cleaned.isEmpty() ? QStringLiteral("Unknown") : cleaned;
}

// VERSION_ID as written: "12" -> 12.0, "22.04" -> 22.04, "3.18.4" -> 3.18.
QString majorMinor(const QString& versionId) {
  const QStringList fields = versionId.split(u'.');
  const QString minor = fields.size() > 1 ? withoutStructure(fields[1]) : QString();
  return withoutStructure(fields[0]) + u'.' + (minor.isEmpty() ? QStringLiteral("0") : minor);
}

}  // namespace

DeviceInfoSource machineDeviceInfo() {
  return [] { return device::readDeviceInfo(); };
}

QString buildUserAgent(const DeviceInfoSource& source) {
  try {
    const auto info = source();
    if (!info || info->osVersionId.trimmed().isEmpty()) return QStringLiteral("%1 (linux)").arg(kProduct);
    return QStringLiteral("%1 (Linux/%2; %3/%4)")
        .arg(kProduct, majorMinor(info->osVersionId.trimmed()), hardwareName(info->vendor),
             hardwareName(info->model));
  } catch (...) {
    return QString::fromLatin1(kProduct);
  }
}

}  // namespace quenvex::app
