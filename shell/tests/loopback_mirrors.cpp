// Linked into the tests that start the whole application: its background
// directory refresh goes to a loopback port where nothing listens, so it ends
// at once and never waits on a resolver outside the machine. Set before main,
// so before the application library reads its settings.
#include <QByteArray>
#include <QtGlobal>

namespace {

[[maybe_unused]] const bool mirrorsOnLoopback = qputenv("QUENVEX_MIRRORS", QByteArray(QUENVEX_TEST_MIRRORS));

}  // namespace
