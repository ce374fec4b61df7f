// Stand-ins for a broken libApp.so: built once with an entry of the wrong
// interface version, once without the entry at all.
#include "engine/app_interface.h"

#ifdef FAKE_APP_WRONG_VERSION
namespace {
void* noWidget(const QuenvexHostMessenger*) { return nullptr; }
void noShutDown() {}
constexpr QuenvexAppInterface kInterface{QUENVEX_APP_INTERFACE_VERSION + 1, &noWidget, &noShutDown};
}  // namespace

extern "C" __attribute__((visibility("default"))) const QuenvexAppInterface* quenvex_app_entry() {
  return &kInterface;
}
#else
extern "C" __attribute__((visibility("default"))) int quenvex_app_something_else() { return 0; }
#endif
