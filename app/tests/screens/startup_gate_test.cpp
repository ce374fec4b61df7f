// The start gate: the introduction once per version, else device
// verification; asked once per gate; a failing question goes on to device
// verification.
#include <QTest>

#include "prefs/preferences.h"
#include "screen_fixture.h"
#include "screens/start/startup_gate.h"
#include "services/intro_service.h"
#include "ui/detach.h"
#include "ui/style.h"

namespace quenvex::screens::test {
namespace {

using prefs::InMemoryPreferences;
using prefs::PreferenceValue;

// The in-memory store, counting reads of the introduction's mark and failing
// them on demand.
class CountingPreferences final : public prefs::Preferences {
 public:
  // Only reads of the introduction's mark are counted, and they are counted before the failure
  // check, so a failing read still counts; every other call goes straight to the in-memory store.
  std::optional<PreferenceValue> get(const QString& key) const override {
    if (key == QString::fromLatin1(app::IntroService::kSeenVersionKey)) ++markReads;
    if (failReads) throw prefs::PreferencesException(QStringLiteral("the store cannot be read"));
    return values.get(key);
  }
  void set(const QString& key, const PreferenceValue& value) override { values.set(key, value); }
  void remove(const QString& key) override { values.remove(key); }
  void clear() override { values.clear(); }
  QStringList keys() const override { return values.keys(); }

  // Mutable because it is raised inside the const get.
  mutable int markReads = 0;
  bool failReads = false;
  InMemoryPreferences values;
};

class StartupGateTest : public ScreenTest {
 protected:
  // The current default store is kept and restored in TearDown, so the counting store reaches no
  // other test.
  void SetUp() override {
    ScreenTest::SetUp();
    previous = prefs::Preferences::defaultInstance();
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    prefs::Preferences::setDefaultInstance(previous);
  }

  StartupGate* openGate() {
    auto* gate = new StartupGate;
    open(gate);
    return gate;
  }
  // The object name of the gate's content, or an empty string when it has none.
  static QString shown(const StartupGate* gate) { return gate->content() ? gate->content()->objectName() : QString(); }

  std::shared_ptr<CountingPreferences> preferences = std::make_shared<CountingPreferences>();
  std::shared_ptr<prefs::Preferences> previous;
};

TEST_F(StartupGateTest, ShowsTheIntroductionOncePerVersion) {
  struct Case {
    const char* name;
    std::optional<QString> mark;
    const char* content;
  };
  // Only the running version's own mark leads to the lock screen; a mark of any other version,
  // such as "0.0.1+0", shows the introduction again.
  const Case cases[] = {
      {"no mark", std::nullopt, "intro_page"},
      {"a mark of another version", QStringLiteral("0.0.1+0"), "intro_page"},
      {"the running version's mark", app::IntroService::installedVersion(), "lock_screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a mark from the previous case does not carry over.
    preferences->clear();
    if (c.mark) preferences->set(QString::fromLatin1(app::IntroService::kSeenVersionKey), *c.mark);
    // pushAndRemoveAll leaves the new gate as the only route; the pump lets it ask and show its
    // content.
    ui::detach(navigator->pushAndRemoveAll(new StartupGate), QStringLiteral("test"));
    pump();
    auto* gate = qobject_cast<StartupGate*>(top());
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(shown(gate), QString::fromLatin1(c.content));
    // Shown in place: the gate's route stays the only one.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(gate->content()->parentWidget(), gate);
  }
}

TEST_F(StartupGateTest, AsksOncePerGateWhateverIsRebuilt) {
  StartupGate* gate = openGate();
  // The reads counted by opening; changes to language and environment afterward must add none.
  const int reads = preferences->markReads;
  EXPECT_GT(reads, 0);
  setLanguage(QStringLiteral("fa"));
  ui::Environment::instance().set(false, 1.3);
  setLanguage(QStringLiteral("en"));
  EXPECT_EQ(preferences->markReads, reads);
  // With no mark stored, the content stays the introduction through the changes.
  EXPECT_EQ(shown(gate), QStringLiteral("intro_page"));
}

TEST_F(StartupGateTest, AFailingQuestionGoesOnToDeviceVerification) {
  preferences->failReads = true;
  StartupGate* gate = openGate();
  EXPECT_EQ(shown(gate), QStringLiteral("lock_screen"));
  // The failure's message is logged along with the decision to go on.
  EXPECT_TRUE(logged(QStringLiteral(
      "StartupGate [gate] shouldShowIntro failed: the store cannot be read; going on to device verification")));
}

TEST_F(StartupGateTest, SkippingTheIntroductionLeadsStraightToDeviceVerificationNextTime) {
  StartupGate* gate = openGate();
  ASSERT_EQ(shown(gate), QStringLiteral("intro_page"));
  // After the skip the lock screen is the navigator's top route, not content inside the gate.
  QTest::mouseClick(find<QWidget>(QStringLiteral("intro_skip")), Qt::LeftButton);
  pump();
  ASSERT_EQ(top()->objectName(), QStringLiteral("lock_screen"));

  // The next start of the same version.
  auto* next = new StartupGate;
  ui::detach(navigator->pushAndRemoveAll(next), QStringLiteral("test"));
  pump();
  EXPECT_EQ(shown(next), QStringLiteral("lock_screen"));
}

}  // namespace
}  // namespace quenvex::screens::test
