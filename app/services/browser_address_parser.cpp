#include "services/browser_address_parser.h"

#include <algorithm>
#include <optional>

#include <QRegularExpression>

#include "services/browser_address_parser_idn.h"

namespace quenvex::app {
namespace {

QUrl searchUrl(const QString& path) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QString::fromLatin1(BrowserAddressParser::kSearchHost));
  url.setPath(path);
  return url;
}

// Read as a browser reads a typed address: a space in it is a character of
// the address (sent as %20), not a reason to refuse it.
bool isWebAddressWithHost(const QString& text) {
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
  return !url.host().isEmpty() || !url.authority().isEmpty();
}

// The text before the first "#", then "?", then "/".
QString hostPart(const QString& text) {
  QString part = text;
  for (const QChar stop : {u'#', u'?', u'/'}) {
    const qsizetype at = part.indexOf(stop);
    if (at >= 0) part.truncate(at);
  }
  return part;
}

bool isPort(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (!digits.match(text).hasMatch()) return false;
  bool ok = false;
  const qlonglong port = text.toLongLong(&ok);
  return ok && port >= 1 && port <= 65535;
}

// The host without its port; none when the port is not one. A bracketed
// host gives what is between the brackets.
std::optional<QString> stripPort(const QString& hostAndPort) {
  if (hostAndPort.startsWith(u'[')) {
    const qsizetype close = hostAndPort.indexOf(u']', 1);
    if (close < 0) return std::nullopt;
    return hostAndPort.mid(1, close - 1);
  }
  const qsizetype colon = hostAndPort.lastIndexOf(u':');
  if (colon < 0) return hostAndPort;
  if (!isPort(hostAndPort.mid(colon + 1))) return std::nullopt;
  return hostAndPort.left(colon);
}

bool hasWhitespace(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

constexpr qsizetype kMaxLabelLength = 63;
constexpr qsizetype kMaxHostLength = 253;

// Labels of letters (any script), digits and "-", two or more, that make a
// host name as IDNA writes it: no label starts or ends with "-", none is
// longer than 63 characters in its ASCII form, the whole at most 253.
bool isHostName(const QString& host) {
  // The joiners too, where a Persian or Indic name needs them.
  static const QRegularExpression labels(QStringLiteral(
      "^[\\p{L}\\p{M}\\p{N}\\x{200C}\\x{200D}-]+(\\.[\\p{L}\\p{M}\\p{N}\\x{200C}\\x{200D}-]+)+$"));
  if (!labels.match(host).hasMatch() || !joinersInPlace(host)) return false;
  const QByteArray ascii = QUrl::toAce(host, QUrl::AceTransitionalProcessing);
  if (ascii.isEmpty() || ascii.size() > kMaxHostLength) return false;
  const QList<QByteArray> parts = ascii.split('.');
  return std::all_of(parts.begin(), parts.end(), [](const QByteArray& label) {
    return !label.isEmpty() && label.size() <= kMaxLabelLength && !label.startsWith('-') && !label.endsWith('-');
  });
}

// Characters that would read as a break or vanish when shown: white space,
// controls and invisible format marks.
bool shownEncoded(char32_t codePoint) {
  if (QChar::isSpace(codePoint)) return true;
  switch (QChar::category(codePoint)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
      return true;
    default:
      return false;
  }
}

// The URL's text around its host, and the host as readableHost shows it in
// place of the one Qt decodes by its own list of top-level domains.
struct UrlText {
  QString beforeHost;
  QString host;
  QString afterHost;
};

UrlText textWithReadableHost(const QUrl& url) {
  const QString shown = url.toString();
  const QString qtHost = url.host();
  const QString host = readableHost(url.host(QUrl::FullyEncoded));
  const QString userInfo = url.userInfo();
  const QString prefix = url.scheme() + QStringLiteral("://") + (userInfo.isEmpty() ? QString() : userInfo + u'@');
  if (!qtHost.isEmpty() && shown.startsWith(prefix + qtHost)) {
    return {prefix, host, shown.mid(prefix.size() + qtHost.size())};
  }
  // Not laid out as expected: as Qt shows it where the host is all ASCII,
  // else with every host label in its ASCII form.
  const bool asciiHost =
      std::all_of(qtHost.begin(), qtHost.end(), [](QChar c) { return c.unicode() < 0x80; });
  return {asciiHost ? shown : url.toString(QUrl::EncodeUnicode), {}, {}};
}

QString withHiddenCharactersEncoded(const QString& shown) {
  QString text;
  text.reserve(shown.size());
  for (const char32_t codePoint : shown.toUcs4()) {
    const QString character = QString::fromUcs4(&codePoint, 1);
    if (shownEncoded(codePoint)) {
      text += QString::fromLatin1(character.toUtf8().toPercentEncoding());
    } else {
      text += character;
    }
  }
  return text;
}

}  // namespace

bool BrowserAddressParser::looksLikeAddress(const QString& text) {
  if (hasWhitespace(text)) return false;
  const QString part = hostPart(text);
  if (part.isEmpty()) return false;
  const std::optional<QString> host = stripPort(part);
  if (!host || host->isEmpty()) return false;
  if (*host == QStringLiteral("localhost")) return true;
  static const QRegularExpression ipv4(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
  if (const auto match = ipv4.match(*host); match.hasMatch()) {
    for (int group = 1; group <= 4; ++group) {
      if (match.captured(group).toInt() > 255) return false;
    }
    return true;
  }
  return isHostName(*host);
}

QString BrowserAddressParser::addressText(const QUrl& url) {
  // Readable (a Unicode host where it is safe to read, decoded letters),
  // except what would not read back as the same address.
  // readableHost lets no invisible character through but a joiner where a
  // name needs it, which stays as it is.
  const UrlText shown = textWithReadableHost(url);
  return withHiddenCharactersEncoded(shown.beforeHost) + shown.host +
         withHiddenCharactersEncoded(shown.afterHost);
}

QUrl BrowserAddressParser::parse(const QString& typed) const {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return searchUrl(QStringLiteral("/"));
  if (isWebAddressWithHost(text)) return QUrl(text, QUrl::TolerantMode);
  if (looksLikeAddress(text)) {
    const QUrl address(QStringLiteral("https://") + text);
    if (address.isValid() && !address.host().isEmpty()) return address;
  }
  // Every reserved character encoded, so "+" and "&" stay part of the query.
  QUrl search = searchUrl(QStringLiteral("/search"));
  search.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
  return search;
}

}  // namespace quenvex::app
