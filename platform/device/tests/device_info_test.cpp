// Device information from small fake roots, and the build's package information.
#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "device/device_info.h"

namespace quenvex::device {
namespace {

constexpr const char* kEtc = "etc/os-release";
constexpr const char* kUsrLib = "usr/lib/os-release";
constexpr const char* kVendor = "sys/class/dmi/id/sys_vendor";
constexpr const char* kModel = "sys/class/dmi/id/product_name";

// Each case names the files to write under a temporary root, keyed by their relative paths.
struct RootCase {
  const char* name;
  std::map<const char*, QByteArray> files;
  // The expected VERSION_ID, or nullptr when reading must fail.
  const char* versionId;
  const char* vendor = "";
  const char* model = "";
};

// The parent folders are created first; the file is closed when it goes out of scope, so its
// content is on disk before the reading.
void writeFile(const QString& path, const QByteArray& content) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

TEST(DeviceInfoTest, ReadsFakeRoots) {
  const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n";
  // The cases cover quoting, escapes, skipped comments, keys with a space before '=', the last
  // assignment winning, longer or shorter keys that must not match, the /etc and /usr/lib order,
  // and DMI files that are missing.
  const RootCase cases[] = {
      {"double quotes, DMI files with line ends",
       {{kEtc, debian + "VERSION_ID=\"12\"\n"}, {kVendor, "LENOVO\n"}, {kModel, "  20XW0055GE \n"}},
       "12",
       "LENOVO",
       "20XW0055GE"},
      {"bare value", {{kEtc, "NAME=Ubuntu\nVERSION_ID=22.04\n"}}, "22.04"},
      {"single quotes", {{kEtc, "VERSION_ID='39'\n"}}, "39"},
      {"escapes inside double quotes", {{kEtc, "VERSION_ID=\"1\\\"2\\\\3\"\n"}}, "1\"2\\3"},
      {"comments, spaces, no final line end",
       {{kEtc, "# VERSION_ID=9\nVERSION_ID = \"x\"\n  VERSION_ID=\"12\"  "}},
       "12"},
      {"the last assignment wins", {{kEtc, "VERSION_ID=11\nVERSION_ID=12\n"}}, "12"},
      {"a longer key is another key", {{kEtc, "VERSION_ID_LIKE=1\nVERSION=12\n"}}, nullptr},
      {"no VERSION_ID", {{kEtc, debian}}, nullptr},
      {"empty VERSION_ID", {{kEtc, "VERSION_ID=\"\"\n"}}, nullptr},
      {"only /usr/lib/os-release", {{kUsrLib, "VERSION_ID=\"13\"\n"}}, "13"},
      {"/etc before /usr/lib", {{kEtc, "VERSION_ID=12\n"}, {kUsrLib, "VERSION_ID=11\n"}}, "12"},
      {"/etc without VERSION_ID hides /usr/lib", {{kEtc, debian}, {kUsrLib, "VERSION_ID=11\n"}}, nullptr},
      {"no os-release, DMI present", {{kVendor, "LENOVO\n"}}, nullptr},
      {"only the vendor file", {{kEtc, "VERSION_ID=12\n"}, {kVendor, "QEMU\n"}}, "12", "QEMU", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, which is removed when root goes out of scope.
    QTemporaryDir root;
    for (const auto& [path, content] : c.files) writeFile(root.filePath(QLatin1String(path)), content);

    // Roots are given with and without a final slash.
    for (const QString& given : {root.path() + QLatin1Char('/'), root.path()}) {
      const auto info = readDeviceInfo(given);
      if (!c.versionId) {
        ASSERT_FALSE(info.has_value());
        // A failure must come with a reason that is not empty.
        EXPECT_FALSE(info.error().isEmpty());
        continue;
      }
      ASSERT_TRUE(info.has_value()) << info.error().toStdString();
      EXPECT_EQ(info->osVersionId, QString::fromUtf8(c.versionId));
      EXPECT_EQ(info->vendor, QString::fromUtf8(c.vendor));
      EXPECT_EQ(info->model, QString::fromUtf8(c.model));
    }
  }
}

TEST(DeviceInfoTest, PackageInformationIsTheBuilds) {
  const PackageInfo package = packageInfo();
  // The package values must equal the EXPECTED_ macros given to the test.
  EXPECT_EQ(package.version, QStringLiteral(EXPECTED_PACKAGE_VERSION));
  EXPECT_EQ(package.buildNumber, QStringLiteral(EXPECTED_BUILD_NUMBER));
}

}  // namespace
}  // namespace quenvex::device
