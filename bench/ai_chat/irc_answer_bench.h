#pragma once
#include <QString>
#include <QTextStream>

namespace quenvex::bench {
// A 64 KiB answer through the server as fragments and as plain lines, from
// the prompt to the message the client delivers; the lines and bytes of it
// that the server relays. `ircDir` holds the fixture's port files.
int runIrcAnswerBench(const QString& ircDir, int rounds, QTextStream& out);
}  // namespace quenvex::bench
