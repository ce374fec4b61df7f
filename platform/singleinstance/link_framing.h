#pragma once
// The message a later start sends to the running instance: one link a line,
// UTF-8, each line ended by '\n'. The reader keeps what a connection has sent
// so far and takes complete lines out of it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenvex::singleinstance {

// Longest line accepted, in bytes; a link longer than this is refused.
inline constexpr qsizetype kMaxLinkBytes = 8192;

// The bytes for `links`; links that are empty or hold a line break are left out.
QByteArray encodeLinks(const QStringList& links);

class LinkReader {
 public:
  // Adds received bytes. Returns false once the connection sent a line longer
  // than kMaxLinkBytes: it is to be dropped.
  bool append(const QByteArray& bytes);
  // Complete links received so far, in order; lines that are not valid UTF-8
  // are dropped (and logged).
  QStringList takeLinks();

 private:
  QByteArray pending_;
};

}  // namespace quenvex::singleinstance
