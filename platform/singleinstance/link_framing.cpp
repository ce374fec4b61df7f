/*
 * Frames links for the single-instance socket. encodeLinks writes each acceptable link as UTF-8
 * followed by '\n'. LinkReader keeps received bytes in pending_: append checks line lengths, and
 * takeLinks cuts out complete lines and decodes them. Bytes after the last '\n' stay in pending_
 * for the next chunk.
 */
#include "singleinstance/link_framing.h"

#include <QStringDecoder>
#include <QtGlobal>

namespace quenvex::singleinstance {

QByteArray encodeLinks(const QStringList& links) {
  QByteArray bytes;
  for (const QString& link : links) {
    if (link.isEmpty() || link.contains(QLatin1Char('\n')) || link.contains(QLatin1Char('\r'))) continue;
    const QByteArray line = link.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 3000 '€' characters take 9000 bytes and are
    // left out.
    if (line.size() > kMaxLinkBytes) continue;
    bytes += line;
    bytes += '\n';
  }
  return bytes;
}

bool LinkReader::append(const QByteArray& bytes) {
  pending_ += bytes;
  const qsizetype lastBreak = pending_.lastIndexOf('\n');
  // With no '\n' in pending_, lastBreak is -1 and every byte counts as unfinished. For example,
  // 8193 bytes without a break give 8193 > 8192, and append returns false.
  const qsizetype unfinished = pending_.size() - (lastBreak + 1);
  if (unfinished > kMaxLinkBytes) return false;
  // Complete lines are checked as they are taken; a long one among them is refused here.
  qsizetype start = 0;
  // Every complete line still in pending_ is scanned, including lines an earlier append already
  // checked but takeLinks has not yet taken.
  while (start <= lastBreak) {
    const qsizetype end = pending_.indexOf('\n', start);
    if (end - start > kMaxLinkBytes) return false;
    start = end + 1;
  }
  return true;
}

QStringList LinkReader::takeLinks() {
  QStringList links;
  qsizetype end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    // A trailing '\r' is dropped, so "two\r\n" yields "two".
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    // A fresh stateless decoder for each line keeps a bad line from affecting the next one.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString link = decoder(line);
    if (decoder.hasError()) {
      qWarning("[quenvex] [single-instance] dropped a link that is not valid UTF-8 (%lld bytes)",
               static_cast<long long>(line.size()));
      continue;
    }
    links.append(std::move(link));
  }
  return links;
}

}  // namespace quenvex::singleinstance
