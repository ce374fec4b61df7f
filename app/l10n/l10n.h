#pragma once

// How every screen reaches its texts: l10n(this)->retry().

#include "l10n/app_localizations.h"

#include <memory>

class QWidget;

namespace quenvex {

// The table installed for `context`, or a new English table when none is. Never fails.
std::shared_ptr<const AppLocalizations> l10n(const QWidget* context);

}  // namespace quenvex
