/*
 * Sorts a failed load by its error domain and, for a data: address, by whether the page's current
 * history entry became that address. It also turns the engine's error description into plain
 * banner text.
 */
#include "screens/browser/browser_load_error.h"

#include <QRegularExpression>
#include <QWebEngineLoadingInfo>

namespace quenvex::screens {

bool isServerAnswer(const QWebEngineLoadingInfo& info) {
  return info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
}

bool isRefusedDataPage(const QWebEngineLoadingInfo& info, const QUrl& current) {
  const auto status = info.status();
  return info.url().scheme() == QStringLiteral("data") && current != info.url() &&
         (status == QWebEngineLoadingInfo::LoadStoppedStatus || status == QWebEngineLoadingInfo::LoadFailedStatus);
}

QString plainLoadErrorText(const QString& description) {
  // The closing bracket is optional, so an unclosed tag is cut to the end of the text: "see <a
  // href" becomes "see ".
  static const QRegularExpression tag(QStringLiteral("<[^>]*>?"));
  QString text = description;
  text.remove(tag);
  // &amp; last, so "&amp;lt;" reads as "&lt;", not "<".
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
      .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
      .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return text.simplified();
}

}  // namespace quenvex::screens
