#include "services/browser_address_parser.h"

#include <algorithm>
#include <optional>

#include <QRegularExpression>

namespace quenvex::app {
namespace {

QUrl searchUrl(const QString& path) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QString::fromLatin1(BrowserAddressParser::kSearchHost));
  url.setPath(path);
  return url;
}

bool isWebAddressWithHost(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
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
  static const QRegularExpression labels(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
  return labels.match(*host).hasMatch();
}

QUrl BrowserAddressParser::parse(const QString& typed) const {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return searchUrl(QStringLiteral("/"));
  if (isWebAddressWithHost(text)) return QUrl(text);
  if (looksLikeAddress(text)) return QUrl(QStringLiteral("https://") + text);
  // Every reserved character encoded, so "+" and "&" stay part of the query.
  QUrl search = searchUrl(QStringLiteral("/search"));
  search.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
  return search;
}

}  // namespace quenvex::app
