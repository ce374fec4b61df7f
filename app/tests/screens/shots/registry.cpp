// The shots' list, apart from the screens tool's main so the UI benchmark can
// build the same states.
#include "shot.h"

namespace quenvex::screens::shots {

std::vector<Shot>& registry() {
  static std::vector<Shot> shots;
  return shots;
}

Register::Register(std::vector<Shot> shots) {
  for (auto& shot : shots) registry().push_back(std::move(shot));
}

}  // namespace quenvex::screens::shots
