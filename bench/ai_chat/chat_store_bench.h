#pragma once
#include <QTextStream>

namespace quenvex::bench {
// Prints the figures; non-zero when a target is missed.
int runChatStoreBench(int rounds, QTextStream& out);
// A store of about 200 MB read through a private copy; prints the figures.
int runLargeStoreBench(int rounds, QTextStream& out);
}  // namespace quenvex::bench
