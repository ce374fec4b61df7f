#include "ui/focus_ring.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/key_gate.h"
#include "ui/style.h"

namespace quenvex::ui {

namespace {

constexpr double kRingGap = 3;  // between the widget and the ring
constexpr double kRingWidth = 2;
constexpr double kRingReach = kRingGap + kRingWidth + 1;  // how far the ring's widget reaches out
constexpr const char* kCornersProperty = "quenvexFocusCorners";
constexpr const char* kAboveRingProperty = "quenvexAboveFocusRing";
constexpr double kHaloWidth = 2;  // a light line inside the ring: it reads on dark pages too
const QColor kRingColour = argb(0xFF6B63C8);
const QColor kHaloColour = argb(0xE6FFFFFF);

FocusRing* theRing = nullptr;
int theTabbing = 0;

// Runs a painted target's own action for the activation keys sent to it,
// once a physical press (the key gate drops the repeats of a hold).
class KeyboardTaps final : public QObject {
 public:
  explicit KeyboardTaps(QWidget* target) : QObject(target) {
    setObjectName(QString::fromLatin1(kName));
    target->installEventFilter(this);
  }
  // The one of `target`, if it joined the keyboard already.
  static KeyboardTaps* of(QWidget* target) {
    return dynamic_cast<KeyboardTaps*>(target->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
  }
  std::function<void()> activate;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!isActivationKey(key.key()) || (key.modifiers() & ~Qt::KeypadModifier)) return false;
    if (!key.isAutoRepeat() && activate) {
      const std::function<void()> action = activate;  // the action may replace it, or delete the target
      action();
    }
    return true;
  }

 private:
  static constexpr const char* kName = "quenvex_keyboard_taps";
};

Corners focusCornersOf(const QWidget* target) {
  if (const auto* focusArea = dynamic_cast<const FocusArea*>(target)) return Corners::all(focusArea->focusRadius());
  return target->property(kCornersProperty).value<Corners>();
}

// The widget the ring goes around: a field, not the input inside it that
// holds the focus for it.
QWidget* ringOwnerOf(QWidget* focus) {
  QWidget* owner = focus;
  while (owner->parentWidget() && owner->parentWidget()->focusProxy() == owner && !owner->isWindow()) {
    owner = owner->parentWidget();
  }
  return owner;
}

bool keptAboveRing(const QObject* object) {
  return object->isWidgetType() && object->property(kAboveRingProperty).toBool();
}

// Where the ring around `target` is drawn: the nearest widget holding it that
// also holds one kept above the ring, so that one can stay above; otherwise
// its window.
QWidget* ringLayerFor(QWidget* target) {
  for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
    const QObjectList& children = w->children();
    if (w->isWindow() || std::any_of(children.begin(), children.end(), keptAboveRing)) return w;
  }
  return target->window();
}

// The window's point where `widget`'s origin lies.
QPointF originInWindow(const QWidget* widget) { return QPointF(widget->mapTo(widget->window(), QPoint(0, 0))); }

}  // namespace

// Watches the application: which input moved the focus last, and every move
// or resize of the focused widget and the widgets it sits in.
class FocusRingTracker final : public QObject {
 public:
  explicit FocusRingTracker(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
  }

  void refresh() {
    QWidget* focus = QApplication::focusWidget();
    const bool shown = focus && keyboardWindow_ && focus->window() == keyboardWindow_ &&
                       (focus->focusPolicy() & Qt::TabFocus) && !focus->isWindow();
    if (!shown) {
      hide();
      return;
    }
    QWidget* target = ringOwnerOf(focus);
    QWidget* layer = ringLayerFor(target);
    if (!theRing || theRing->parentWidget() != layer) {
      delete theRing;
      theRing = new FocusRing(layer);
    }
    chain_.clear();
    for (QWidget* w = target; w && !w->isWindow(); w = w->parentWidget()) chain_.emplace_back(w);
    theRing->follow(target);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        theTabbing = !tab ? 0 : (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)) ? -1 : 1;
        // The window system delivers the key to the window first; the
        // widget it reaches names the window the keyboard now drives.
        if (tab && watched->isWidgetType()) {
          keyboardWindow_ = static_cast<QWidget*>(watched)->window();
          refresh();
        }
        break;
      }
      case QEvent::KeyRelease:
        theTabbing = 0;
        break;
      case QEvent::MouseButtonPress:
        theTabbing = 0;
        if (keyboardWindow_) {
          keyboardWindow_ = nullptr;
          hide();
        }
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        if (theRing && watched != theRing && watches(watched)) refresh();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  bool watches(QObject* object) const {
    for (const QPointer<QWidget>& w : chain_) {
      if (w == object) return true;
    }
    return false;
  }
  void hide() {
    chain_.clear();
    if (theRing) theRing->follow(nullptr);
  }

  // The window whose focus the keyboard moved last; none once a pointer
  // pressed, or once that window is gone.
  QPointer<QWidget> keyboardWindow_;
  std::vector<QPointer<QWidget>> chain_;
};

namespace {
FocusRingTracker* theTracker = nullptr;
}  // namespace

std::vector<QWidget*> tabStopsIn(QWidget* content) {
  std::vector<QWidget*> stops;
  for (QWidget* w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
    if (content->isAncestorOf(w) && w->isVisibleTo(content) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->size().isEmpty()) {
      stops.push_back(w);
    }
  }
  return stops;
}

int tabbing() { return theTabbing; }

bool isActivationKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

void keepAboveFocusRing(QWidget* widget) {
  if (!widget) return;
  widget->setProperty(kAboveRingProperty, true);
  if (theTracker && theRing) theTracker->refresh();  // the ring may now belong under it
}

void installFocusRing() {
  if (theTracker || !qApp) return;
  installKeyGate();
  theTracker = new FocusRingTracker(qApp);
  QObject::connect(theTracker, &QObject::destroyed, [] { theTracker = nullptr; });
}

void focusAreaChanged(QWidget* widget) {
  if (theTracker && theRing && theRing->target() == widget) theTracker->refresh();
}

void setFocusCorners(QWidget* widget, const Corners& corners) {
  if (!widget) return;
  widget->setProperty(kCornersProperty, QVariant::fromValue(corners));
  focusAreaChanged(widget);
}

void acceptKeyboardTaps(QWidget* target, std::function<void()> activate, double radius) {
  if (!target) return;
  installFocusRing();
  target->setFocusPolicy(Qt::StrongFocus);
  setFocusCorners(target, Corners::all(radius));
  KeyboardTaps* taps = KeyboardTaps::of(target);
  if (!taps) taps = new KeyboardTaps(target);
  taps->activate = std::move(activate);
}

FocusRing* FocusRing::current() { return theRing && theRing->isVisible() ? theRing : nullptr; }

FocusRing::FocusRing(QWidget* layer) : QWidget(layer) {
  setObjectName(QStringLiteral("focus_ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QObject::destroyed, [this] {
    if (theRing == this) theRing = nullptr;
  });
}

void FocusRing::follow(QWidget* target) {
  target_ = target;
  QRectF own;
  QRectF area;
  const QWidget* layer = parentWidget();
  if (target && target->isVisible()) {
    const auto* focusArea = dynamic_cast<const FocusArea*>(target);
    own = focusArea ? focusArea->focusArea() : QRectF(target->rect());
    own.translate(originInWindow(target));
    // A stop at the edge of the ring's layer (the window) gets its ring
    // inside that edge, where it can be seen whole, rather than cut by it.
    const QRectF bounds = QRectF(layer->rect()).translated(originInWindow(layer));
    area = own.intersected(bounds.adjusted(kRingReach, kRingReach, -kRingReach, -kRingReach));
  }
  if (area.isEmpty()) {
    hide();
    return;
  }
  area_ = area;
  pulledIn_ = QMarginsF(area.left() - own.left(), area.top() - own.top(), own.right() - area.right(),
                        own.bottom() - area.bottom());
  corners_ = focusCornersOf(target);
  const QRectF reach = area.adjusted(-kRingReach, -kRingReach, kRingReach, kRingReach);
  setGeometry(reach.translated(-originInWindow(layer)).toAlignedRect());
  raiseUnderKeptAbove();
  show();
  update();
}

void FocusRing::raiseUnderKeptAbove() {
  raise();
  // In their own order, so the ones kept above keep theirs.
  const QObjectList siblings = parentWidget()->children();
  for (QObject* sibling : siblings) {
    if (sibling != this && keptAboveRing(sibling)) static_cast<QWidget*>(sibling)->raise();
  }
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = area_.translated(-originInWindow(this));
  // Each rounded corner keeps the target's curve, grown by the ring's
  // distance; where an edge was pulled in, its corners curve that much less.
  const auto corner = [](double radius, double pulledA, double pulledB, double grow) {
    return radius > 0 ? std::max(0.0, radius + grow - std::max(pulledA, pulledB)) : 0.0;
  };
  const auto ring = [&](double outset, double width, const QColor& colour) {
    const double grow = outset + width / 2;
    const QRectF box = inner.adjusted(-grow, -grow, grow, grow);
    const QMarginsF& in = pulledIn_;
    const Corners corners{corner(corners_.topLeft, in.left(), in.top(), grow),
                          corner(corners_.topRight, in.right(), in.top(), grow),
                          corner(corners_.bottomRight, in.right(), in.bottom(), grow),
                          corner(corners_.bottomLeft, in.left(), in.bottom(), grow)};
    painter.strokePath(roundedPath(box, corners), QPen(colour, width));
  };
  ring(kRingGap - kHaloWidth + 0.5, kHaloWidth, kHaloColour);
  ring(kRingGap, kRingWidth, kRingColour);
}

}  // namespace quenvex::ui
