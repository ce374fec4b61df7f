#include "ui/key_press_gate.h"

#include <QKeyEvent>

namespace quenvex::ui {

bool KeyPressGate::pressed(const QKeyEvent& press) {
  if (press.isAutoRepeat()) return false;
  const auto [it, fresh] = down_.try_emplace(press.key());
  if (fresh) return true;
  Down& down = it->second;
  // A zero stamp is no time (an event made in the program): never a pair.
  const bool repeat = !down.released || (down.releasedAt != 0 && press.timestamp() == down.releasedAt);
  down.released = false;
  return !repeat;
}

void KeyPressGate::released(const QKeyEvent& release) {
  if (release.isAutoRepeat()) return;
  const auto it = down_.find(release.key());
  if (it == down_.end()) return;
  it->second.released = true;
  it->second.releasedAt = release.timestamp();
}

}  // namespace quenvex::ui
