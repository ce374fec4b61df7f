// The application language: tags, what is stored, resolution against the
// supported list and the locale the desktop session asks for.
#include "prefs/preferences.h"
#include "services/app_locale_controller.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

// The preference key under which the controller stores the language tag.
const QString kKey = QStringLiteral("app_locale");

class AppLocaleTest : public ServicesTest {
 protected:
  // The controller reads and writes the default preferences instance, so each test points it at
  // its own in-memory store. TearDown swaps in a fresh one so that later tests never see this
  // test's values.
  void SetUp() override {
    ServicesTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    ServicesTest::TearDown();
  }
  // Wraps a void task into one that yields true, so it can be driven through runTask.
  static QCoro::Task<bool> run(QCoro::Task<void> task) {
    co_await task;
    co_return true;
  }

  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
};

// setLocale stores a tag only for a supported locale, and a region is dropped: zh_Hans_CN stores
// zh_Hans. zh without script, en_US, de and no locale all remove the key. The controller still
// keeps the given locale in memory. The listener reads the store, which shows it is notified after
// the write.
TEST_F(AppLocaleTest, StoresOnlyTheFiveTagsAndNotifiesAfterTheWrite) {
  AppLocaleController controller;
  std::vector<std::optional<QString>> storedWhenNotified;
  controller.addListener([&] { storedWhenNotified.push_back(preferences->getString(kKey)); });

  const std::vector<std::pair<std::optional<Locale>, std::optional<QString>>> cases = {
      {Locale(u"zh", u"Hans"), QStringLiteral("zh_Hans")},
      {Locale(u"zh", u"Hans", u"CN"), QStringLiteral("zh_Hans")},
      {Locale(u"fa"), QStringLiteral("fa")},
      {Locale(u"zh"), std::nullopt},
      {Locale(u"en", {}, u"US"), std::nullopt},
      {Locale(u"de"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [locale, tag] : cases) {
    SCOPED_TRACE(locale ? locale->toString().toStdString() : "none");
    // Preset to "ru" each round, so a removal shows as a missing value rather than the previous
    // case's tag.
    preferences->set(kKey, QStringLiteral("ru"));
    runTask(run(controller.setLocale(locale)));
    EXPECT_EQ(controller.locale(), locale) << "kept in memory as given";
    EXPECT_EQ(preferences->getString(kKey), tag);
    EXPECT_EQ(storedWhenNotified.back(), tag);
  }
}

// load turns a stored tag back into a locale. An unsupported tag such as "zh", wrong case such as
// "EN", a non-text value or no value all mean following the system, with no locale. Listeners are
// notified on every load, damaged values included.
TEST_F(AppLocaleTest, LoadsTheStoredTagAndTreatsDamageAsFollowTheSystem) {
  AppLocaleController controller;
  int notified = 0;
  controller.addListener([&] { ++notified; });
  const std::vector<std::pair<std::optional<prefs::PreferenceValue>, std::optional<Locale>>> cases = {
      {QStringLiteral("zh_Hans"), Locale(u"zh", u"Hans")},
      {QStringLiteral("ru"), Locale(u"ru")},
      {QStringLiteral("zh"), std::nullopt},
      {QStringLiteral("EN"), std::nullopt},
      {qint64{3}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [stored, locale] : cases) {
    if (stored) {
      preferences->set(kKey, *stored);
    } else {
      preferences->remove(kKey);
    }
    runTask(run(controller.load()));
    EXPECT_EQ(controller.locale(), locale);
  }
  EXPECT_EQ(notified, static_cast<int>(cases.size()));
}

// When the write throws, the PreferencesException reaches the caller and no listener runs.
TEST_F(AppLocaleTest, AFailedWriteReachesTheCallerUnnotified) {
  AppLocaleController controller;
  int notified = 0;
  controller.addListener([&] { ++notified; });
  preferences->failWrites();
  const bool threw = runTask([&]() -> QCoro::Task<bool> {
    try {
      co_await controller.setLocale(Locale(u"es"));
    } catch (const prefs::PreferencesException&) {
      co_return true;
    }
    co_return false;
  }());
  EXPECT_TRUE(threw);
  EXPECT_EQ(notified, 0);
}

// resolve tries the device language with its script, then the language alone. Chinese without a
// supported match, Traditional included (zh_TW, zh_Hant_HK), falls to Simplified. Anything else,
// or no device locale, falls to English.
TEST(AppLocaleResolveTest, PicksLanguageAndScriptThenLanguageThenSimplifiedChineseThenEnglish) {
  const auto& supported = AppLocaleController::supportedLocales();
  const std::vector<std::pair<std::optional<Locale>, Locale>> cases = {
      {std::nullopt, Locale(u"en")},
      {Locale(u"en", {}, u"GB"), Locale(u"en")},
      {Locale(u"zh", {}, u"TW"), Locale(u"zh", u"Hans")},
      {Locale(u"zh"), Locale(u"zh", u"Hans")},
      {Locale(u"zh", u"Hant", u"HK"), Locale(u"zh", u"Hans")},
      {Locale(u"de", {}, u"DE"), Locale(u"en")},
      {Locale(u"fa", {}, u"IR"), Locale(u"fa")},
      {Locale(u"ru", u"Cyrl"), Locale(u"ru")},
      {Locale(u"es", {}, u"MX"), Locale(u"es")},
  };
  for (const auto& [device, expected] : cases) {
    SCOPED_TRACE(device ? device->toString().toStdString() : "none");
    EXPECT_EQ(AppLocaleController::resolve(device, supported), expected);
  }
  // fallback hands out one shared object, so its address is the same on each call.
  EXPECT_EQ(&AppLocaleController::fallback(), &AppLocaleController::fallback());
  EXPECT_EQ(AppLocaleController::localeFromTag(QStringLiteral("zh")), std::nullopt);
}

// deviceLocale reads LANGUAGE first, using only its first colon-separated entry and only when it
// is not empty. It then reads LC_ALL, LC_MESSAGES and LANG, dropping the encoding after '.' and
// the modifier after '@'. "C" and "POSIX" give no locale even when a later variable holds one.
// "iw" is read as "he", and unparseable text gives none.
TEST(DeviceLocaleTest, ReadsTheSessionsLocaleVariablesInTheCLibrarysOrder) {
  using Env = std::map<std::string, QString>;
  const std::vector<std::pair<Env, std::optional<Locale>>> cases = {
      {{{"LANGUAGE", "fa_IR:en"}, {"LANG", "ru_RU.UTF-8"}}, Locale(u"fa", {}, u"IR")},
      {{{"LANGUAGE", ""}, {"LC_ALL", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Locale(u"zh", {}, u"TW")},
      {{{"LC_MESSAGES", "es_MX.UTF-8@euro"}, {"LANG", "en_US"}}, Locale(u"es", {}, u"MX")},
      {{{"LANG", "sr_RS@latin"}}, Locale(u"sr", {}, u"RS")},
      {{{"LANG", "zh_CN.GB2312"}}, Locale(u"zh", {}, u"CN")},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LC_ALL", "POSIX"}, {"LANG", "en_US"}}, std::nullopt},
      {{{"LANG", "iw_IL"}}, Locale(u"he", {}, u"IL")},
      {{{"LANG", "not a locale"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [env, expected] : cases) {
    // An unset variable reads as an empty QString.
    const auto locale = deviceLocale([&env = env](const char* name) {
      auto it = env.find(name);
      return it == env.end() ? QString() : it->second;
    });
    SCOPED_TRACE(expected ? expected->toString().toStdString() : "none");
    EXPECT_EQ(locale, expected);
  }
}

}  // namespace
}  // namespace quenvex::app::test
