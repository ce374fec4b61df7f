#pragma once
// Keys as the window system hands them on, sent to the focus widget: with
// time stamps, and a hold repeating as releases and presses of one time
// stamp, some marked as repeats and some not (as X does).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace quenvex::ui::test {

// Stamps go on from test to test, as the window system's clock does.
inline quint64 theKeyClock = 10'000;

inline void sendKey(QEvent::Type type, Qt::Key key, quint64 stamp, bool marked = false,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QKeyEvent event(type, key, modifiers, text, marked);
  event.setTimestamp(stamp);
  QApplication::sendEvent(focus, &event);
}

// The repeats of a hold.
constexpr int kHeldRepeats = 24;

// Holds `key` down for kHeldRepeats repeats, the first half unmarked and the
// rest marked, each a release and a press of one stamp, then lets it go.
inline void holdKey(Qt::Key key, const QString& text = QString()) {
  theKeyClock += 1000;
  sendKey(QEvent::KeyPress, key, theKeyClock, false, Qt::NoModifier, text);
  for (int repeat = 0; repeat < kHeldRepeats; ++repeat) {
    theKeyClock += 40;
    const bool marked = repeat >= kHeldRepeats / 2;
    sendKey(QEvent::KeyRelease, key, theKeyClock, marked, Qt::NoModifier, text);
    sendKey(QEvent::KeyPress, key, theKeyClock, marked, Qt::NoModifier, text);
  }
  theKeyClock += 40;
  sendKey(QEvent::KeyRelease, key, theKeyClock, false, Qt::NoModifier, text);
}

}  // namespace quenvex::ui::test
