// What a screen gets from l10n() when nothing is installed anywhere.

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

namespace quenvex {
namespace {

TEST(L10n, FallsBackToANewEnglishTableWithoutAnyScope) {
  // No application object and no widget: nothing is installed anywhere.
  EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);
  const auto table = l10n(nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->canonicalLocale, u"en");
  EXPECT_EQ(table->retry(), u"Retry");
}

}  // namespace
}  // namespace quenvex
