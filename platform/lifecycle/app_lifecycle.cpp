/*
 * Tracks whether the application is away from three inputs: changes of the application state,
 * window show, hide and state-change events caught by a filter on the whole application, and the
 * screen saver's ActiveChanged signal on the session bus. Window and state events only schedule a
 * check for the next turn of the event loop, while a lock change checks at once. check()
 * recomputes away from all inputs each time and emits backgrounded or resumed only when the result
 * differs from backgrounded_, so repeated events give no repeated signals.
 */
#include "lifecycle/app_lifecycle.h"

#include <algorithm>

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace quenvex::platform {

// The first call must come after the QGuiApplication exists, since the constructor parents to and
// filters qGuiApp.
AppLifecycle& AppLifecycle::instance() {
  // Parented to the application, so it goes with it.
  static AppLifecycle* lifecycle = new AppLifecycle;
  return *lifecycle;
}

AppLifecycle::AppLifecycle() : QObject(qGuiApp) {
  // A filter on the application object sees the events of every object, which is why eventFilter
  // checks isWindowType before acting.
  qGuiApp->installEventFilter(this);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { scheduleCheck(); });
  // The result of connect is not checked; where the bus or the service is absent, only
  // setSessionLocked changes the lock state.
  QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                        this, SLOT(onScreenSaverActiveChanged(bool)));
}

void AppLifecycle::onScreenSaverActiveChanged(bool active) { setSessionLocked(active); }

// Checks at once rather than scheduling, so backgrounded or resumed is emitted before this call
// returns.
void AppLifecycle::setSessionLocked(bool locked) {
  sessionLocked_ = locked;
  check();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched->isWindowType()) scheduleCheck();
      break;
    default:
      break;
  }
  // Returns false so each event still reaches its target; the filter only observes.
  return false;
}

void AppLifecycle::scheduleCheck() {
  // At most one check is pending: a hide followed by a show in the same turn leads to a single
  // check that finds the window on screen, so no trip.
  if (checkScheduled_) return;
  checkScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    checkScheduled_ = false;
    check();
  });
}

bool AppLifecycle::anyWindowOnScreen() const {
  const QWindowList windows = QGuiApplication::topLevelWindows();
  return std::any_of(windows.begin(), windows.end(), [](const QWindow* window) {
    const Qt::WindowType type = window->type();
    // Only ordinary windows and dialogs count; popups, tool tips and other window types do not
    // keep the application on screen.
    if (type != Qt::Window && type != Qt::Dialog) return false;
    const QWindow::Visibility visibility = window->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
  });
}

void AppLifecycle::check() {
  const Qt::ApplicationState state = QGuiApplication::applicationState();
  const bool onScreen = anyWindowOnScreen();
  // Latches true once any window has been on screen; until then having no window on screen does
  // not count as away.
  seenOnScreen_ = seenOnScreen_ || onScreen;
  const bool away = sessionLocked_ || state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended ||
                    (seenOnScreen_ && !onScreen);
  // Example: a minimise makes away true while backgrounded_ is false, so backgrounded is emitted;
  // a further window event with the window still minimised finds away equal to backgrounded_ and
  // emits nothing.
  if (away == backgrounded_) return;
  backgrounded_ = away;
  if (away) {
    emit backgrounded();
  } else {
    emit resumed();
  }
}

}  // namespace quenvex::platform
