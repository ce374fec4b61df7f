// The in-memory store the services' tests use: typed getters and failing writes.
#include <gtest/gtest.h>

#include "prefs/preferences.h"

namespace quenvex::prefs {
namespace {

// Each getter reads only its own alternative. The int 7 is neither a string nor a bool, the bool
// is no int, the double 0.5 answers none of the three getters, and a missing key gives nullopt as
// well.
TEST(InMemoryPreferencesTest, TypedGettersAnswerOnlyForTheirType) {
  InMemoryPreferences preferences;
  preferences.set(QStringLiteral("count"), qint64{7});
  preferences.set(QStringLiteral("flag"), true);
  preferences.set(QStringLiteral("name"), QStringLiteral("fa"));
  preferences.set(QStringLiteral("ratio"), 0.5);

  EXPECT_EQ(preferences.getInt(QStringLiteral("count")), 7);
  EXPECT_EQ(preferences.getString(QStringLiteral("count")), std::nullopt);
  EXPECT_EQ(preferences.getBool(QStringLiteral("count")), std::nullopt);
  EXPECT_EQ(preferences.getBool(QStringLiteral("flag")), true);
  EXPECT_EQ(preferences.getInt(QStringLiteral("flag")), std::nullopt);
  EXPECT_EQ(preferences.getString(QStringLiteral("name")), QStringLiteral("fa"));
  EXPECT_EQ(preferences.getInt(QStringLiteral("ratio")), std::nullopt);
  EXPECT_EQ(preferences.getString(QStringLiteral("missing")), std::nullopt);
}

// Once failWrites is on, set, remove and clear each throw, while the earlier "ru" and the key list
// stay as they were. failWrites(false) turns writes back on, so the last remove succeeds.
TEST(InMemoryPreferencesTest, FailingWritesThrowAndChangeNothing) {
  InMemoryPreferences preferences;
  preferences.set(QStringLiteral("app_locale"), QStringLiteral("ru"));
  preferences.failWrites();

  EXPECT_THROW(preferences.set(QStringLiteral("app_locale"), QStringLiteral("es")), PreferencesException);
  EXPECT_THROW(preferences.remove(QStringLiteral("app_locale")), PreferencesException);
  EXPECT_THROW(preferences.clear(), PreferencesException);
  // failWrites does not affect reads.
  EXPECT_EQ(preferences.getString(QStringLiteral("app_locale")), QStringLiteral("ru"));
  EXPECT_EQ(preferences.keys(), QStringList{QStringLiteral("app_locale")});

  preferences.failWrites(false);
  preferences.remove(QStringLiteral("app_locale"));
  EXPECT_TRUE(preferences.keys().isEmpty());
}

}  // namespace
}  // namespace quenvex::prefs
