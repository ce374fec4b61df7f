#include "l10n/l10n.h"

namespace quenvex {

std::shared_ptr<const AppLocalizations> l10n(const QWidget* context) {
  if (auto installed = AppLocalizations::of(context)) return installed;
  // English is always in the catalogue, so this lookup cannot fail.
  return std::move(*lookupAppLocalizations(Locale(u"en")));
}

}  // namespace quenvex
