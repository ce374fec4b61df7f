#pragma once
// What the user types into the browser's address bar, turned into the page
// to open: a web address as typed, an address with "https://" put in front,
// or a web search for the text.
#include <QString>
#include <QUrl>

namespace quenvex::app {

class BrowserAddressParser {
 public:
  // Answers "/search" with the query parameter "q".
  static constexpr const char* kSearchHost = "www.google.com";

  // Empty text: the search engine's home page. An http(s) address with a
  // host: unchanged. Text that looks like a host (name, IPv4 or localhost,
  // with an optional port and path): "https://" + text. Anything else: a
  // search for the trimmed text.
  QUrl parse(const QString& typed) const;

  // A host part of labels (two or more, letters of any script, digits and
  // "-", a valid IDNA name), a dotted IPv4 address or "localhost", with an
  // optional port of 1..65535; no whitespace.
  static bool looksLikeAddress(const QString& text);

  // The address bar's text for `url`: readable, and parsed back to the same
  // URL (white space and invisible characters stay percent-encoded; a host
  // name that could pass for another stays in its "xn--" form, see
  // readableHost).
  static QString addressText(const QUrl& url);
};

}  // namespace quenvex::app
