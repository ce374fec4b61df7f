#pragma once
// Hands one language controller to a widget tree: the application widget
// installs it on itself, and any widget below finds it.
class QWidget;

namespace quenvex::app {
class AppLocaleController;
}

namespace quenvex {

class AppLocaleScope {
 public:
  // `controller` must outlive `host`'s use of it; null removes it.
  static void install(QWidget* host, app::AppLocaleController* controller);
  // The nearest scope's controller from `context` up; the process's fallback
  // controller (the same one every time) when there is none.
  static app::AppLocaleController& of(const QWidget* context);
};

}  // namespace quenvex
