#pragma once

// Carries a message table on a widget tree: a table installed on a widget
// (usually a top-level one) or on the application is found from any widget
// inside it, the nearest installation winning.

#include <memory>

class QCoreApplication;
class QObject;
class QWidget;

namespace quenvex {

class AppLocalizations;

class AppLocalizationsScope {
 public:
  // Installs `table` on `host`, replacing what was there; null removes it.
  // The table lives as long as the host holds it (or a caller still does).
  static void install(QWidget* host, std::shared_ptr<const AppLocalizations> table);
  static void install(QCoreApplication* host, std::shared_ptr<const AppLocalizations> table);

  // The table of the nearest host from `context` up through its parent
  // widgets, then the application's; null when there is none.
  static std::shared_ptr<const AppLocalizations> find(const QWidget* context);

 private:
  static void installOn(QObject* host, std::shared_ptr<const AppLocalizations> table);
};

}  // namespace quenvex
