#pragma once
#include <QTextStream>

namespace quenvex::bench {
// Prints the figures; non-zero when a target is missed.
int runChatStoreBench(int rounds, QTextStream& out);
}  // namespace quenvex::bench
