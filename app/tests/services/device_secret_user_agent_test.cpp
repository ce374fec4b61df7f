// The user agent from the device facts: version digits as written, DMI texts
// that cannot break the structure, and the two fallbacks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "services/user_agent.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

// Returns a source that always succeeds with the three given texts; the lambda holds copies, so
// each call yields the same facts.
DeviceInfoSource facts(QString versionId, QString vendor, QString model) {
  return [=] {
    return std::expected<device::DeviceInfo, QString>(device::DeviceInfo{versionId, vendor, model});
  };
}

TEST(UserAgentTest, DescribesTheSystemAndHardware) {
  struct Case {
    const char* name;
    DeviceInfoSource source;
    QString expected;
  };
  // The version keeps its first two fields as written: "12" gains ".0", "22.04" keeps its zero,
  // "3.18.4" becomes "3.18" and "40." becomes "40.0". Each '/', ';', '(' or ')' in a DMI text, and
  // each tab, \x01 or newline, becomes a space before trimming, so "M\tN\x01(x)" gives "M N  x". A
  // text left empty becomes "Unknown".
  const Case cases[] = {
      {"major only", facts("12", "LENOVO", "20XW"), "Quenvex/1.0 (Linux/12.0; LENOVO/20XW)"},
      {"leading zero kept", facts("22.04", "Dell Inc.", "XPS 13 9310"),
       "Quenvex/1.0 (Linux/22.04; Dell Inc./XPS 13 9310)"},
      {"third field dropped", facts("3.18.4", "QEMU", "Standard PC (Q35 + ICH9, 2009)"),
       "Quenvex/1.0 (Linux/3.18; QEMU/Standard PC  Q35 + ICH9, 2009)"},
      {"empty minor", facts("40.", "Acme", "Box"), "Quenvex/1.0 (Linux/40.0; Acme/Box)"},
      {"structure characters", facts("12", "A/B;C", "M\tN\x01(x)"), "Quenvex/1.0 (Linux/12.0; A B C/M N  x)"},
      {"empty DMI", facts("12", "", "  "), "Quenvex/1.0 (Linux/12.0; Unknown/Unknown)"},
      {"DMI of structure only", facts("12", "/;()", "\n"), "Quenvex/1.0 (Linux/12.0; Unknown/Unknown)"},
      {"no VERSION_ID",
       [] {
         // A source that fails with an error still gives the lower-case system name with no
         // version or hardware, unlike a source that throws, which leaves only the product.
         return std::expected<device::DeviceInfo, QString>(std::unexpected(QStringLiteral("no VERSION_ID")));
       },
       "Quenvex/1.0 (linux)"},
      {"empty VERSION_ID", facts("", "Acme", "Box"), "Quenvex/1.0 (linux)"},
      {"source throws",
       []() -> std::expected<device::DeviceInfo, QString> { throw std::runtime_error("unreadable"); },
       "Quenvex/1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildUserAgent(c.source), c.expected);
  }
}

}  // namespace
}  // namespace quenvex::app
