#pragma once
// The application's trips to the background on a desktop. Backgrounded: no
// window of the application is on screen any more (each one minimised or
// hidden), or the session is locked. Resumed: the return from that. A change
// of focus (another application's window in front, Alt+Tab) is neither: the
// window is still on screen. Platforms that report the application hidden or
// suspended themselves count as backgrounded too.
#include <QObject>

namespace quenvex::platform {

class AppLifecycle : public QObject {
  Q_OBJECT
 public:
  // The one instance of the application, made on first use.
  static AppLifecycle& instance();

  bool isBackgrounded() const { return backgrounded_; }
  // The session's lock (the desktop's screen saver), as the session bus
  // reports it; callable directly where the bus is not there.
  void setSessionLocked(bool locked);

 signals:
  void backgrounded();
  void resumed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppLifecycle();
  Q_SLOT void onScreenSaverActiveChanged(bool active);
  // Looks again once the events of this turn are through (a window hidden
  // and shown again in one turn is no trip).
  void scheduleCheck();
  void check();
  bool anyWindowOnScreen() const;

  bool backgrounded_ = false;
  // Not away before a window was ever on screen (start-up).
  bool seenOnScreen_ = false;
  bool sessionLocked_ = false;
  bool checkScheduled_ = false;
};

}  // namespace quenvex::platform
