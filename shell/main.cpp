// Program entry. The host window and channels are not built yet: for now the
// program reports its version and exits.
#include <cstdio>

int main() {
  std::printf("quenvex %s\n", QUENVEX_VERSION);
  return 0;
}
