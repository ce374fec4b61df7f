#include "ui/key_gate.h"

#include <map>
#include <optional>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/focus_ring.h"

namespace quenvex::ui {

namespace {

// A physical key: its scan code, or, for a key event made in the program
// (which has none), its Qt key.
using KeyId = std::pair<quint32, int>;

KeyId idOf(const QKeyEvent& key) {
  return key.nativeScanCode() != 0 ? KeyId{key.nativeScanCode(), 0} : KeyId{0, key.key()};
}

constexpr const char* kPassesHeldKeysProperty = "quenvexPassesHeldKeys";

// Whether `target` is, or lies in, a surface that handles held keys itself.
bool passesHeldKeys(const QWidget* target) {
  for (const QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (w->property(kPassesHeldKeysProperty).toBool()) return true;
  }
  return false;
}

bool walksFocus(int key) { return key == Qt::Key_Tab || key == Qt::Key_Backtab; }

// Whether `press` types into `target` (a space into a text field, a line
// break into a multi-line one) rather than acting on it.
bool typesInto(const QKeyEvent& press, const QWidget* target) {
  if (!target->testAttribute(Qt::WA_InputMethodEnabled)) return false;
  if (press.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return press.key() == Qt::Key_Space || (target->inputMethodHints() & Qt::ImhMultiLine);
}

class KeyGate final : public QObject {
 public:
  explicit KeyGate(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // A window hands its key events on to its focus widget, where the
        // gate meets them.
        return receiver->isWidgetType() && filterKey(static_cast<QWidget*>(receiver), static_cast<QKeyEvent*>(event));
      case QEvent::ApplicationStateChange:
        // Keys released while another program has the keyboard come to no
        // window of this one.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
          keys_.clear();
          lastRelease_.reset();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  struct Key {
    bool down = false;
    QPointer<QWidget> holder;  // the widget the key's press went to
  };

  // The release of a key with its time stamp (0: an event made in the
  // program), while no press has come after it.
  struct Release {
    KeyId key;
    quint64 timestamp = 0;
  };

  // A key event the target left unhandled goes on to the widgets that hold
  // it: the same event, already through the gate.
  struct Delivery {
    const QKeyEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    quint64 timestamp = 0;
    QPointer<QWidget> target;
  };

  bool passingOn(const QWidget* receiver, const QKeyEvent& key) const {
    return delivery_.event == &key && delivery_.type == key.type() && delivery_.key == key.key() &&
           delivery_.timestamp == key.timestamp() && delivery_.target && receiver->isAncestorOf(delivery_.target);
  }

  // True when the event stops here.
  bool filterKey(QWidget* receiver, QKeyEvent* key) {
    if (passingOn(receiver, *key)) return false;
    delivery_ = {key, key->type(), key->key(), key->timestamp(), receiver};
    if (key->type() == QEvent::KeyRelease) {
      released(*key);
      return false;
    }
    return !passes(*key, receiver);
  }

  bool passes(const QKeyEvent& press, QWidget* target) {
    const KeyId id = idOf(press);
    Key& key = keys_[id];
    // X sends an unmarked repeat's press straight after its release, with
    // its stamp; a press of that stamp after other keys is one of its own
    // (a program types faster than the clock ticks).
    const bool pairedWithRelease = press.timestamp() != 0 && lastRelease_ && lastRelease_->key == id &&
                                   lastRelease_->timestamp == press.timestamp();
    lastRelease_.reset();
    const bool repeat = press.isAutoRepeat() || key.down || pairedWithRelease;
    key.down = true;
    if (!repeat) {
      key.holder = target;
      return true;
    }
    if (walksFocus(press.key())) return true;
    if (key.holder != target) return false;
    return !isActivationKey(press.key()) || typesInto(press, target) || passesHeldKeys(target);
  }

  void released(const QKeyEvent& release) {
    if (release.isAutoRepeat()) return;  // one of a marked repeat pair: the key stays down
    const KeyId id = idOf(release);
    keys_[id].down = false;
    lastRelease_ = Release{id, release.timestamp()};
  }

  std::map<KeyId, Key> keys_;
  std::optional<Release> lastRelease_;
  Delivery delivery_;
};

}  // namespace

void installKeyGate() {
  static QPointer<KeyGate> gate;
  if (gate || !qApp) return;
  gate = new KeyGate(qApp);
}

void passHeldKeysTo(QWidget* host) {
  if (host) host->setProperty(kPassesHeldKeysProperty, true);
}

}  // namespace quenvex::ui
