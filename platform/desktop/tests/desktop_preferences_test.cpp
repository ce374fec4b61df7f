/*
 * Tests the portal-backed preferences against a fake settings portal on a private session bus,
 * then the clamp function and the fake preferences. Each fixture test uses two named connections,
 * one exporting the fake portal and one for the preferences under test. The event loop is spun
 * until the asynchronous reads or signals have arrived. The listener counts notices in changes_,
 * so tests check both the values and whether a notice was sent. CapturedMessages swaps the Qt
 * message handler to count info and warning lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include "desktop/desktop_preferences.h"
#include "desktop/portal_desktop_preferences.h"
#include "fake_settings_portal.h"
#include "private_session_bus.h"

namespace quenvex::desktop {
namespace {

using test::FakeSettingsPortal;

const QString kAnimations = QString::fromLatin1(kEnableAnimationsKey);
const QString kScaling = QString::fromLatin1(kTextScalingKey);
const QString kNamespace = QString::fromLatin1(kInterfaceNamespace);

// Spins the event loop until `done`; a guard against a hang, not a timing.
bool spinUntil(const std::function<bool()>& done) {
  // The event loop runs in 10 ms slices; after 10 seconds the result is false, so a lost reply
  // fails the test instead of hanging it.
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A private bus with two connections: one for the stand-in portal, one for
// the preferences under test.
class PortalPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty()) << "dbus-daemon did not start";
    // The static counter gives every test its own connection names, so no test picks up a
    // connection made under the same name by another test.
    static int serial = 0;
    ++serial;
    portalName_ = QStringLiteral("portal-%1").arg(serial);
    clientName_ = QStringLiteral("client-%1").arg(serial);
    ASSERT_TRUE(QDBusConnection::connectToBus(bus_.address(), portalName_).isConnected());
    ASSERT_TRUE(QDBusConnection::connectToBus(bus_.address(), clientName_).isConnected());
  }

  void TearDown() override {
    // The preferences and the fake portal are destroyed before their connections are dropped,
    // because the portal's destructor unregisters its name and path through its connection.
    preferences_.reset();
    portal_.reset();
    QDBusConnection::disconnectFromBus(clientName_);
    QDBusConnection::disconnectFromBus(portalName_);
  }

  FakeSettingsPortal& startPortal() {
    portal_ = std::make_unique<FakeSettingsPortal>(QDBusConnection(portalName_));
    EXPECT_TRUE(portal_->registered());
    return *portal_;
  }

  PortalDesktopPreferences& startPreferences() {
    preferences_ = std::make_unique<PortalDesktopPreferences>(QDBusConnection(clientName_));
    // The listener is set before spinning, so notices caused by the first reads are counted.
    preferences_->setListener([this] { ++changes_; });
    // loaded() turns true once both initial reads have been answered or have failed.
    EXPECT_TRUE(spinUntil([this] { return preferences_->loaded(); }));
    return *preferences_;
  }

  notifications::test::PrivateSessionBus bus_;
  QString portalName_;
  QString clientName_;
  std::unique_ptr<FakeSettingsPortal> portal_;
  std::unique_ptr<PortalDesktopPreferences> preferences_;
  int changes_ = 0;
};

TEST_F(PortalPreferencesTest, ValuesAreReadFromThePortalAndTheScaleClamped) {
  struct Case {
    bool animations;
    double scale;
    bool nested;
    bool reducedMotion;
    double textScale;
  };
  // The cases cover a single and a nested variant, a scale below the range (0.8 becomes 1.0), one
  // above it (1.5 becomes 1.3), and values equal to the defaults.
  const Case cases[] = {
      {true, 1.2, true, false, 1.2},  {false, 1.25, false, true, 1.25}, {true, 0.8, true, false, 1.0},
      {false, 1.5, false, true, 1.3}, {true, 1.0, true, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.animations << " " << c.scale << " nested=" << c.nested);
    changes_ = 0;
    // Each case gets a fresh portal and a fresh reader, the reader dropped first.
    preferences_.reset();
    portal_.reset();
    FakeSettingsPortal& portal = startPortal();
    portal.setValue(kAnimations, c.animations, c.nested);
    portal.setValue(kScaling, c.scale, c.nested);
    const PortalDesktopPreferences& preferences = startPreferences();
    EXPECT_EQ(preferences.reducedMotion(), c.reducedMotion);
    EXPECT_DOUBLE_EQ(preferences.textScale(), c.textScale);
    // A notice comes only when a read changes a default, so {true, 1.0} must give none.
    const bool differsFromDefaults = c.reducedMotion || c.textScale != 1.0;
    EXPECT_EQ(changes_ > 0, differsFromDefaults);
  }
}

TEST_F(PortalPreferencesTest, SettingChangedUpdatesTheValueAndTellsTheListener) {
  FakeSettingsPortal& portal = startPortal();
  portal.setValue(kAnimations, true);
  portal.setValue(kScaling, 1.0);
  const PortalDesktopPreferences& preferences = startPreferences();
  ASSERT_EQ(changes_, 0);

  // Another namespace's change is not ours; the one after it is.
  portal.announce(QStringLiteral("org.gnome.desktop.a11y"), kAnimations, false);
  // The a11y change before this one must be ignored, so the first notice counted comes from this
  // one.
  portal.announce(kNamespace, kAnimations, false);
  ASSERT_TRUE(spinUntil([&] { return changes_ == 1; }));
  EXPECT_TRUE(preferences.reducedMotion());

  // 1.5 is clamped to 1.3 before it is stored, and it still counts as a change.
  portal.announce(kNamespace, kScaling, 1.5);
  ASSERT_TRUE(spinUntil([&] { return changes_ == 2; }));
  EXPECT_DOUBLE_EQ(preferences.textScale(), 1.3);

  portal.announce(kNamespace, kScaling, 1.1);
  ASSERT_TRUE(spinUntil([&] { return changes_ == 3; }));
  EXPECT_DOUBLE_EQ(preferences.textScale(), 1.1);
  // Changing the scale leaves the reduced motion set earlier as it was.
  EXPECT_TRUE(preferences.reducedMotion());
}

// Every Qt message written while one of these lives, with its type.
class CapturedMessages {
 public:
  CapturedMessages() {
    // The list is static because the handler is a lambda without captures, turned into a function
    // pointer; clearing it drops messages left from earlier tests.
    all().clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      all().append({type, message});
    });
  }
  // The handler that was installed before is put back, so later tests log normally.
  ~CapturedMessages() { qInstallMessageHandler(previous_); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  int count(QtMsgType type, const QString& fragment = {}) const {
    return static_cast<int>(std::count_if(all().begin(), all().end(), [&](const auto& entry) {
      // An empty fragment matches every message of the type, since every string contains the empty
      // string.
      return entry.first == type && entry.second.contains(fragment);
    }));
  }

 private:
  static QList<std::pair<QtMsgType, QString>>& all() {
    static QList<std::pair<QtMsgType, QString>> captured;
    return captured;
  }
  QtMessageHandler previous_ = nullptr;
};

TEST_F(PortalPreferencesTest, DefaultsStayWhenThePortalIsMissingOrFails) {
  // Without a portal, both reads fail for lack of an owner, which gives one info line. With a
  // portal that fails reads, each key is answered NotFound, which gives two info lines. In neither
  // case is a warning written.
  for (const bool portalPresent : {false, true}) {
    SCOPED_TRACE(portalPresent ? "read fails" : "no portal");
    preferences_.reset();
    portal_.reset();
    changes_ = 0;
    const CapturedMessages messages;
    if (portalPresent) {
      FakeSettingsPortal& portal = startPortal();
      portal.setValue(kAnimations, false);
      portal.setValue(kScaling, 1.2);
      // Reads fail from here on, so the values set above are never delivered.
      portal.failReads();
    }
    const PortalDesktopPreferences& preferences = startPreferences();
    EXPECT_FALSE(preferences.reducedMotion());
    EXPECT_DOUBLE_EQ(preferences.textScale(), 1.0);
    EXPECT_EQ(changes_, 0);
    // Expected on many desktops: information, and a missing portal said once
    // for both reads.
    EXPECT_EQ(messages.count(QtWarningMsg), 0);
    EXPECT_EQ(messages.count(QtInfoMsg, QStringLiteral("no settings portal")), portalPresent ? 0 : 1);
    EXPECT_EQ(messages.count(QtInfoMsg, QStringLiteral("the settings portal has no")), portalPresent ? 2 : 0);
  }
}

// A connection to a socket that does not exist is not connected, so the constructor returns before
// any read and loaded() is true at once.
TEST(PortalPreferencesWithoutBus, DefaultsAtOnce) {
  const QString name = QStringLiteral("nowhere");
  const QDBusConnection nowhere =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quenvex-no-bus"), name);
  ASSERT_FALSE(nowhere.isConnected());
  {
    const PortalDesktopPreferences preferences(nowhere);
    EXPECT_TRUE(preferences.loaded());
    EXPECT_FALSE(preferences.reducedMotion());
    EXPECT_DOUBLE_EQ(preferences.textScale(), 1.0);
  }
  QDBusConnection::disconnectFromBus(name);
}

TEST(TextScale, IsClampedToTheRangeTheLayoutSupports) {
  // The cases are: below the range, both bounds, inside it, above it, a negative value and NaN.
  const std::pair<double, double> cases[] = {{0.8, 1.0},
                                             {1.0, 1.0},
                                             {1.15, 1.15},
                                             {1.3, 1.3},
                                             {1.5, 1.3},
                                             {-2.0, 1.0},
                                             {std::numeric_limits<double>::quiet_NaN(), 1.0}};
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    EXPECT_DOUBLE_EQ(clampTextScale(given), expected);
  }
}

TEST(FakeDesktopPreferences, ClampsAndTellsTheListenerOfChangesOnly) {
  FakeDesktopPreferences preferences;
  int changes = 0;
  preferences.setListener([&] { ++changes; });
  // Values equal to the defaults send no notice.
  preferences.set(false, 1.0);
  EXPECT_EQ(changes, 0);
  // Both values change in one set call, which gives one notice; 1.7 is clamped to 1.3.
  preferences.set(true, 1.7);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(preferences.reducedMotion());
  EXPECT_DOUBLE_EQ(preferences.textScale(), 1.3);
}

}  // namespace
}  // namespace quenvex::desktop
