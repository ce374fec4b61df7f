#pragma once
// A tap of the keyboard is one physical press, however long the key is held.
// Under X a held key repeats as a release and a press with one time stamp,
// and Qt leaves many such pairs unmarked as repeats (through XTEST under
// Xvfb, most of them on a busy machine), so the repeat flag alone taps again.
// The gate drops a press of a key already down, and one that comes at the
// very time of that key's last release; every other press passes on.
#include <map>

#include <QtGlobal>

class QKeyEvent;

namespace quenvex::ui {

class KeyPressGate {
 public:
  // True when `press` is a physical press, not a repeat of one.
  bool pressed(const QKeyEvent& press);
  void released(const QKeyEvent& release);
  // The focus left: the key's release goes elsewhere.
  void forget() { down_.clear(); }

 private:
  struct Down {
    bool released = false;
    quint64 releasedAt = 0;
  };
  std::map<int, Down> down_;
};

}  // namespace quenvex::ui
