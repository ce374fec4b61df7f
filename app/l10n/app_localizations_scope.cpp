/*
 * Attaches a shared message table to a widget or to the application as a dynamic property holding
 * the shared pointer itself, so the host keeps the table alive. Lookup walks from a widget through
 * its parents, then falls back to the application object.
 */
#include "l10n/app_localizations_scope.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace quenvex {
namespace {

using TablePtr = std::shared_ptr<const AppLocalizations>;

// A dynamic property ties the table's lifetime to its host without a helper object.
constexpr char kProperty[] = "quenvex.l10n.table";

TablePtr tableOn(const QObject* host) {
  const QVariant value = host->property(kProperty);
  // A missing property yields null, which find treats as a reason to keep looking.
  return value.isValid() ? value.value<TablePtr>() : nullptr;
}

}  // namespace

void AppLocalizationsScope::install(QWidget* host, TablePtr table) { installOn(host, std::move(table)); }

void AppLocalizationsScope::install(QCoreApplication* host, TablePtr table) {
  installOn(host, std::move(table));
}

void AppLocalizationsScope::installOn(QObject* host, TablePtr table) {
  if (host == nullptr) return;
  host->setProperty(kProperty, table ? QVariant::fromValue(std::move(table)) : QVariant());
}

TablePtr AppLocalizationsScope::find(const QWidget* context) {
  for (const QWidget* widget = context; widget != nullptr; widget = widget->parentWidget()) {
    if (TablePtr table = tableOn(widget)) return table;
  }
  const QCoreApplication* app = QCoreApplication::instance();
  // The application is checked only after every ancestor, so a widget's table shadows it; with no
  // application instance the result is null.
  return app != nullptr ? tableOn(app) : nullptr;
}

std::shared_ptr<const AppLocalizations> AppLocalizations::of(const QWidget* context) {
  return AppLocalizationsScope::find(context);
}

}  // namespace quenvex
