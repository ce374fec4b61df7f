#include "services/ai/irc_line_reader.h"

#include <QString>

namespace quenvex::app {

QStringList IrcLineReader::feed(const QByteArray& chunk) {
  QStringList lines;
  pending_.append(chunk);
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = pending_.indexOf("\r\n", start);
    if (end < 0) break;
    if (discarding_) {
      discarding_ = false;
    } else {
      lines.append(QString::fromUtf8(pending_.constData() + start, end - start));
    }
    start = end + 2;
  }
  pending_.remove(0, start);
  if (pending_.size() > kMaxLineBytes) {
    if (!discarding_) ++droppedLines_;
    discarding_ = true;
    // Keep a trailing CR: it may be the first half of the CR LF that ends the line.
    const bool endsInCr = pending_.endsWith('\r');
    pending_.clear();
    if (endsInCr) pending_.append('\r');
  }
  return lines;
}

}  // namespace quenvex::app
