#pragma once
// The focus ring: once the keyboard moves the focus (Tab, Shift+Tab) in a
// window, a ring is drawn around the focused button, link or field, over that
// window, so every screen built on the kit shows where the keys go. A pointer
// press hides it again, as a desktop shows focus rings to keyboard users
// only; another window starts without it. Messages over the screens (snack
// bars) stay above the ring.
#include <functional>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "ui/painters.h"

namespace quenvex::ui {

// A widget whose focus takes less room than the widget itself (a link inside
// a text) or has rounded corners names its area here.
class FocusArea {
 public:
  virtual ~FocusArea() = default;
  // In the widget's own coordinates; empty when nothing in it has the focus.
  virtual QRectF focusArea() const = 0;
  virtual double focusRadius() const = 0;
};

// The widgets of `content` that Tab stops at, in focus-chain order: shown,
// enabled, with room on the screen.
std::vector<QWidget*> tabStopsIn(QWidget* content);

// While a Tab (1) or Shift+Tab (-1) is being delivered, its direction; else 0.
int tabbing();

// Space, Return and Enter: the keys that press a focused button or target.
bool isActivationKey(int key);

// The ring is drawn under `widget` (a host of messages over the screens): in
// its parent, above the parent's other children, when the focus lies there.
void keepAboveFocusRing(QWidget* widget);

// Starts the ring, and the key gate (key_gate.h), for the application (once;
// the kit's focusable widgets call it when made).
void installFocusRing();
// `widget`'s focus area changed (a link inside a text took the focus).
void focusAreaChanged(QWidget* widget);
// The ring around `widget` follows these corners (a panel rounded at the top
// only); without them it has square ones. A FocusArea names its own radius.
void setFocusCorners(QWidget* widget, const Corners& corners);

// A painted tap target that handles the pointer itself (a round icon, a card,
// a list row) joins the keyboard: Tab stops at it, its ring follows corners of
// `radius`, and Return, Enter and Space run `activate`, the target's own
// action (as a button's click()), never a pointer press: a press lands
// somewhere, and a target may react to where. A target that cannot act for a
// while sets its focus policy to Qt::NoFocus meanwhile, and Tab passes it by.
// Called again, the new `activate` and `radius` replace the old.
void acceptKeyboardTaps(QWidget* target, std::function<void()> activate, double radius = 0);

// The ring drawn now over the focused widget's window, or null when none is.
class FocusRing : public QWidget {
  Q_OBJECT
 public:
  static FocusRing* current();
  // The widget it is drawn around (a field for its inner input).
  QWidget* target() const { return target_; }
  // The ring's target area in window coordinates.
  QRectF area() const { return area_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class FocusRingTracker;
  // In `layer`: the window, or the widget that holds one kept above the ring.
  explicit FocusRing(QWidget* layer);
  // Raises this ring over its siblings, except those kept above it.
  void raiseUnderKeptAbove();
  void follow(QWidget* target);

  QPointer<QWidget> target_;
  QRectF area_;
  // How far each edge of the area was pulled in from the target's own, to
  // keep the ring inside the window (left, top, right, bottom).
  QMarginsF pulledIn_;
  Corners corners_;
};

}  // namespace quenvex::ui
