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
      // Letters of any script make a host (IDNA), with the rest of the rules.
      {"b\xc3\xbc" "cher.de", QStringLiteral("https://xn--bcher-kva.de")},
      {"B\xc3\xbc" "cher.de:8080/stra\xc3\x9f" "e", QStringLiteral("https://xn--bcher-kva.de:8080/stra%C3%9Fe")},
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84", QStringLiteral("https://xn--e1afmkfd.xn--p1ai")},
      {"b\xc3\xbc" "cher", searchFor("b%C3%BCcher")},
      // A Persian name with its non-joiner is a host; a joiner where no
      // script joins across it makes none.
      {"\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8\xe2\x80\x8c\xd9\x87\xd8\xa7.com", QStringLiteral("https://xn--mgbacg1m8wy53l.com")},
      {"a\xe2\x80\x8c" "b.com", searchFor("a%E2%80%8Cb.com")},
      {"-a.com", searchFor("-a.com")},
      {"a-.com", searchFor("a-.com")},
      {"a.-com", searchFor("a.-com")},
      {"x-y.com", QStringLiteral("https://x-y.com")},
      // A label may have 63 characters, not 64.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
       QStringLiteral("https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com")},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
       searchFor("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com")},
      // With a scheme, a space is part of the address.
      {"https://example.com/a b", QStringLiteral("https://example.com/a%20b")},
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

// The address bar writes back the URL it opened; Enter again opens the same.
TEST(BrowserAddressParserTest, TheWrittenBackAddressOpensTheSameUrl) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"two words", "https://www.google.com/search?q=two%20words"},
      {"www.example.com/?q=a%20b", "https://www.example.com/?q=a%20b"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"b\xc3\xbc" "cher.de", "https://b\xc3\xbc" "cher.de"},
      {"\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8\xe2\x80\x8c\xd9\x87\xd8\xa7.com",
       "https://\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8\xe2\x80\x8c\xd9\x87\xd8\xa7.com"},
      // Where the text around the host is not laid out as expected, the host
      // is shown in its ASCII form, never with a joiner percent-encoded.
      {"https://a%40b:p%3Aw@\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8\xe2\x80\x8c\xd9\x87\xd8\xa7.com/x",
       "https://a%40b:p%3Aw@xn--mgbacg1m8wy53l.com/x"},
      {"100% & c#", "https://www.google.com/search?q=100%25%20%26%20c%23"},
      {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xaf\xd9\x86\xdb\x8c\xd8\xa7",
       "https://www.google.com/search?q=\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85%20\xd8\xaf\xd9\x86\xdb\x8c\xd8\xa7"},
      {"a.b/x%E2%80%8Ey%C2%A0z", "https://a.b/x%E2%80%8Ey%C2%A0z"},
      {"-a.com", "https://www.google.com/search?q=-a.com"},
  };
  const BrowserAddressParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const QUrl first = parser.parse(QString::fromUtf8(c.typed));
    ASSERT_TRUE(first.isValid());
    const QString shown = BrowserAddressParser::addressText(first);
    EXPECT_EQ(shown.toStdString(), c.shown);
    const QUrl second = parser.parse(shown);
    EXPECT_EQ(second, first);
    EXPECT_EQ(BrowserAddressParser::addressText(second), shown);
  }
}


// A host shows in its own letters only when it cannot pass for another name;
// else in its "xn--" form. Either way the text opens the same URL.
TEST(BrowserAddressParserTest, ShowsAHostInItsOwnLettersOnlyWhenItCannotPassForAnother) {
  struct Case {
    const char16_t* typed;
    const char16_t* shown;
  };
  const Case cases[] = {
      // All Cyrillic, reads "apple".
      {u"https://xn--80ak6aa92e.com/", u"https://xn--80ak6aa92e.com/"},
      {u"\u0430\u0440\u0440\u04cf\u0435.com", u"https://xn--80ak6aa92e.com"},
      // Its first letter Cyrillic, the rest Latin.
      {u"\u0430pple.com", u"https://xn--pple-43d.com"},
      // Greek letters that read "opo".
      {u"\u03bf\u03c1\u03bf.com", u"https://xn--0xaaf.com"},
      // Names in their own script stay readable.
      {u"b\u00fccher.de", u"https://b\u00fccher.de"},
      {u"\u4f8b\u5b50.\u6d4b\u8bd5", u"https://\u4f8b\u5b50.\u6d4b\u8bd5"},
      {u"\u0441\u0430\u0439\u0442.\u0440\u0444", u"https://\u0441\u0430\u0439\u0442.\u0440\u0444"},
      {u"\u043f\u0440\u0438\u043c\u0435\u0440.com", u"https://\u043f\u0440\u0438\u043c\u0435\u0440.com"},
      {u"\u0627\u06cc\u0631\u0627\u0646.\u0627\u06cc\u0631\u0627\u0646",
       u"https://\u0627\u06cc\u0631\u0627\u0646.\u0627\u06cc\u0631\u0627\u0646"},
      // A Bopomofo sign that reads "L" at a label's end; a Latin brand before
      // a Katakana word.
      {u"paypa\u3125.com", u"https://xn--paypa-784d.com"},
      {u"abc\u30cb\u30e5\u30fc\u30b9.jp", u"https://abc\u30cb\u30e5\u30fc\u30b9.jp"},
      // Latin-looking Cyrillic under a Cyrillic domain is its own script's name.
      {u"\u0430\u0440\u0440\u04cf\u0435.\u0440\u0444", u"https://\u0430\u0440\u0440\u04cf\u0435.\u0440\u0444"},
      {u"\u0430\u0440\u0440\u04cf\u0435.ru", u"https://\u0430\u0440\u0440\u04cf\u0435.ru"},
      // Each label on its own; the rest of the address as before.
      {u"b\u00fccher.xn--80ak6aa92e.com", u"https://b\u00fccher.xn--80ak6aa92e.com"},
      {u"https://me@xn--80ak6aa92e.com:8443/stra\u00dfe?q=\u00e4#\u00f6",
       u"https://me@xn--80ak6aa92e.com:8443/stra\u00dfe?q=\u00e4#\u00f6"},
  };
  const BrowserAddressParser parser;
  for (const Case& c : cases) {
    const QString typed = QString::fromUtf16(c.typed);
    SCOPED_TRACE(typed.toStdString());
    const QUrl opened = parser.parse(typed);
    ASSERT_TRUE(opened.isValid());
    const QString shown = BrowserAddressParser::addressText(opened);
    EXPECT_EQ(shown.toStdString(), QString::fromUtf16(c.shown).toStdString());
    EXPECT_EQ(parser.parse(shown), opened);
  }
}

}  // namespace
}  // namespace quenvex::app
