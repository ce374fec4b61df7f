#pragma once
// Cuts the bytes of an IRC connection into lines. Only CR LF ends a line (a
// lone LF stays inside it); each line is decoded as UTF-8 on its own, with
// malformed sequences replaced by U+FFFD, so a character split across two
// reads arrives whole. The unfinished rest is bounded: a line that grows past
// kMaxLineBytes without its CR LF is dropped up to the next CR LF.
#include <QByteArray>
#include <QStringList>

namespace quenvex::app {

class IrcLineReader {
 public:
  // A real server's line is at most 512 bytes; this leaves ample room.
  static constexpr qsizetype kMaxLineBytes = 16 * 1024;

  // The lines finished by this chunk, in order.
  QStringList feed(const QByteArray& chunk);
  // Lines dropped so far for being over-long.
  int droppedLines() const { return droppedLines_; }
  qsizetype pendingBytes() const { return pending_.size(); }

 private:
  QByteArray pending_;
  bool discarding_ = false;
  int droppedLines_ = 0;
};

}  // namespace quenvex::app
