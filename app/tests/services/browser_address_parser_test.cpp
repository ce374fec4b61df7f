// What the address bar opens for what was typed.
#include <gtest/gtest.h>

#include "services/browser_address_parser.h"

namespace quenvex::app {
namespace {

QString searchFor(const char* encodedQuery) {
  return QStringLiteral("https://www.google.com/search?q=") + QString::fromLatin1(encodedQuery);
}

TEST(BrowserAddressParserTest, OpensAddressesAsTypedOrOverHttpsAndSearchesTheRest) {
  struct Case {
    const char* typed;
    QString opened;
  };
  const Case cases[] = {
      {"", QStringLiteral("https://www.google.com/")},
      {"   ", QStringLiteral("https://www.google.com/")},
      {"a.b", QStringLiteral("https://a.b")},
      {"  a.b  ", QStringLiteral("https://a.b")},
      {"localhost", QStringLiteral("https://localhost")},
      {"localhost:3000/x", QStringLiteral("https://localhost:3000/x")},
      {"a.b:65535", QStringLiteral("https://a.b:65535")},
      {"a.b?q=1#top", QStringLiteral("https://a.b?q=1#top")},
      {"sub-domain.example.org/path", QStringLiteral("https://sub-domain.example.org/path")},
      {"10.0.0.255", QStringLiteral("https://10.0.0.255")},
      {"http://a.b/c", QStringLiteral("http://a.b/c")},
      {"https://a.b:8443/c?d=e", QStringLiteral("https://a.b:8443/c?d=e")},
      // A dotted quad is final: out of range is a search, not a host name.
      {"10.0.0.256", searchFor("10.0.0.256")},
      // Its host part "ftp:" has an empty port.
      {"ftp://a.b", searchFor("ftp%3A%2F%2Fa.b")},
      {"a.b:0", searchFor("a.b%3A0")},
      {"a.b:70000", searchFor("a.b%3A70000")},
      {"a.b:80x", searchFor("a.b%3A80x")},
      {"hello world", searchFor("hello%20world")},
      {"example", searchFor("example")},
      {"a..b", searchFor("a..b")},
      {"a.b.", searchFor("a.b.")},
      {"ex_ample.com", searchFor("ex_ample.com")},
      {"b\xc3\xbc" "cher.de", searchFor("b%C3%BCcher.de")},
      {"[::1]:8080", searchFor("%5B%3A%3A1%5D%3A8080")},
      {"[::1", searchFor("%5B%3A%3A1")},
      {"/path", searchFor("%2Fpath")},
      {"mailto:x@y.z", searchFor("mailto%3Ax%40y.z")},
      {"c++ & c#", searchFor("c%2B%2B%20%26%20c%23")},
  };
  const BrowserAddressParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(parser.parse(QString::fromUtf8(c.typed)).toString(QUrl::FullyEncoded).toStdString(),
              c.opened.toStdString());
  }
}

}  // namespace
}  // namespace quenvex::app
