/*
 * Keeps the language controller's address as a dynamic property on a host widget and finds it by
 * walking from a widget up through its parents. The first widget holding the property wins, and
 * with none the fallback controller is returned.
 */
#include "l10n/app_locale_scope.h"

#include <QVariant>
#include <QWidget>

#include "services/app_locale_controller.h"

namespace quenvex {
namespace {

constexpr char kProperty[] = "quenvex.l10n.localeController";

}  // namespace

void AppLocaleScope::install(QWidget* host, app::AppLocaleController* controller) {
  if (host == nullptr) return;
  // An invalid QVariant removes the property, so later lookups pass over this host.
  host->setProperty(kProperty, controller ? QVariant::fromValue(static_cast<void*>(controller)) : QVariant());
}

app::AppLocaleController& AppLocaleScope::of(const QWidget* context) {
  for (const QWidget* widget = context; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant value = widget->property(kProperty);
    if (value.isValid()) return *static_cast<app::AppLocaleController*>(value.value<void*>());
  }
  return app::AppLocaleController::fallback();
}

}  // namespace quenvex
