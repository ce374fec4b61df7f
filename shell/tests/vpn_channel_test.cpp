// The VPN channel through the real messenger, with the tunnel configuration
// manager driving the scripted fake provider: the toggle table, the connect
// chain and its failure points, the status mapping, metrics and the active
// server group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "engine/host_messenger.h"
#include "netext/provider_process.h"
#include "engine/method_channel.h"
#include "qt_test_support.h"
#include "shell/active_user_id.h"
#include "shell/vpn_channel.h"
#include "shell/vpn_manager.h"
#include "testing/build_path.h"
#include "testing/proc_stat.h"
#include "testing/provider_processes.h"

namespace quenvex::shell {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;
using engine::test::runTask;

// Exactly 32 hexadecimal characters, which is why the toggle log lines report uuidHex_len=32.
// Tests that connect expect active_uuid_hex() to return this same value while the tunnel runs.
constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";

// These are the environment settings the tests give the fake provider through qputenv. TearDown
// unsets each one, and so does each round of the metrics loop, so that no case inherits another
// case's provider behaviour.
const char* const kFakeSettings[] = {"QUENVEX_FAKE_PROVIDER_MODE",   "QUENVEX_FAKE_STATUSES",
                                     "QUENVEX_FAKE_VERSION",         "QUENVEX_FAKE_VERSION_HANG",
                                     "QUENVEX_FAKE_SHARED_SETTINGS", "QUENVEX_FAKE_METRICS_REPLY",
                                     "QUENVEX_FAKE_INDEX_REPLY",     "QUENVEX_FAKE_LOCK_DELAY_MS"};

// The fake provider's setting: the pid of the process it ends with.
const char* const kEndWith = "QUENVEX_FAKE_END_WITH_PID";

using quenvex_test::running;

// How long a poll waits for the provider: ample on a slow, loaded machine.
constexpr std::chrono::seconds kPatience(10);

// Polls until `done` holds; it is asked once a round, never again once true.
template <typename Predicate>
bool eventually(Predicate done) {
  // The deadline is measured on the steady clock, so a change to the wall clock can neither
  // shorten nor stretch the 10-second patience.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The predicate is checked before the deadline. A condition that already holds therefore returns
  // true at once, without draining events or sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Draining lets queued main-thread work run between checks, such as channel replies and
    // provider status reports. Without it, most predicates here could never change.
    engine::test::drainEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A helper's first line, which it prints once ready. Its start can take a
// while on a loaded machine; the bound only ends a hang.
QByteArray firstLine(QProcess& helper) {
  // The loop is needed because waitForReadyRead can return when only part of a line has arrived.
  // It goes on waiting until a whole line can be read.
  while (!helper.canReadLine()) {
    // On a timeout this returns an empty array, and the caller's check then fails. An empty array
    // is not "locked", and toLong of an empty array gives 0, which fails ASSERT_GT.
    if (!helper.waitForReadyRead(60000)) return {};
  }
  // trimmed() drops the newline that print() adds, so a helper that printed "locked\n" compares
  // equal to "locked".
  return helper.readLine().trimmed();
}

// A store whose reload fails, as a configuration store that lost the file would.
class StoreFailingReload final : public netext::ConfigurationStore {
 public:
  using ConfigurationStore::ConfigurationStore;
  // The configuration argument is ignored and this always returns an error text. The "reload" case
  // looks for that exact text after "loadFromPreferences FAILED: ". Only load is overridden, so
  // the save step before it still writes the file.
  std::optional<std::string> load(netext::TunnelConfiguration&) const override {
    return "the stored file vanished";
  }
};

// The lambda keeps its own copy of the shared pointer. The manager it hands to the handler
// therefore lives as long as that lambda does, independently of the fixture's manager_.
void openVpnChannelFor(engine::HostMessenger& messenger, std::shared_ptr<VpnManager> manager) {
  openVpnChannel(messenger, VpnMethodHandler([manager]() -> VpnManager& { return *manager; }));
}

// The defaults make a toggle that passes every guard. Each parameter is an EncodableValue, so a
// case can pass the wrong type instead, such as the number 5 as uuidHex or a null carrier.
EncodableValue toggleArguments(EncodableValue uuid = kUuid, EncodableValue groups = "[{\"id\":1}]",
                               EncodableValue speed = 0, EncodableValue token = "bearer-1",
                               EncodableValue carrier = "quic") {
  // These keys are the ones the toggle handler reads. A case that drops one, like "serverGroups
  // absent", builds its own map instead of calling this.
  return EncodableMap{{"uuidHex", std::move(uuid)},
                      {"serverGroups", std::move(groups)},
                      {"speedLimitKbps", std::move(speed)},
                      {"authToken", std::move(token)},
                      {"vlessCarrier", std::move(carrier)}};
}

// Each test gets its own temporary directory, and the config store, shared settings and runtime
// folder all live inside it. It also gets its own messenger and channel. No case touches files
// outside that directory or another test's provider.
class VpnChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every path the test uses lives under dir_, so a directory that failed to be created would
    // make the whole test meaningless.
    ASSERT_TRUE(dir_.isValid());
    // The active user id is process-wide state. It is cleared here so that a value left by an
    // earlier test cannot satisfy or break this test's checks.
    set_active_uuid_hex(std::nullopt);
    // A provider outlives its host: this test's end, however it ends, is its end.
    qputenv(kEndWith, QByteArray::number(::getpid()));
  }

  // Providers are ended first, while their settings are still in the environment. The settings are
  // removed after that, so the next test starts from plain defaults.
  void TearDown() override {
    endCase();
    for (const char* name : kFakeSettings) qunsetenv(name);
    qunsetenv(kEndWith);
  }

  // The host goes; the provider would outlive it, so the test ends it too,
  // also one started but not yet holding its pid file's lock. A killed one
  // counts as gone once it no longer holds the lock either: its command line
  // reads empty from the moment it lets go of its memory, before its files
  // (and the lock with them) close, and the next case's host would follow it.
  void endCase() {
    // The fixture drops its manager reference and drains events, so any work the manager queued on
    // the main thread runs before the remaining provider processes are looked up.
    manager_.reset();
    engine::test::drainEvents();
    // This is the union of two searches. A provider that has not taken its pid file's lock yet is
    // found only by startedProviders. A killed one that still holds the lock after its command
    // line reads empty is found only by runningProvider.
    const auto providers = [&] {
      std::set<pid_t> found = startedProviders();
      if (const auto holder = runningProvider()) found.insert(*holder);
      return found;
    };
    // SIGKILL is used because the "stubborn" fake ignores SIGTERM. A gentler signal could leave it
    // running into the next case.
    for (const pid_t pid : providers()) ::kill(pid, SIGKILL);
    // The union is recomputed each round, and the case ends only when neither search finds a
    // process, or when the 10-second patience runs out and the check fails.
    EXPECT_TRUE(eventually([&] { return providers().empty(); }));
  }

  // This returns the pid of the process holding the lock on run/provider.pid, or nullopt when no
  // process holds it. Tests compare it with nullopt to prove that no provider is left.
  std::optional<pid_t> runningProvider() const { return netext::lockHolder(path("run/provider.pid")); }
  // Every provider process started for this case, holding its lock or not.
  std::set<pid_t> startedProviders() const { return quenvex_test::providers_started_with(path("run/provider.pid")); }

  // Every relative name is resolved inside the test's temporary directory. For example,
  // "run/provider.pid" becomes <tmp>/run/provider.pid.
  std::filesystem::path path(const std::string& name) const {
    return std::filesystem::path(dir_.path().toStdString()) / name;
  }

  // Each call builds a fresh store object and points the executable at the scripted fake provider.
  // Cases that need a failure copy this and change one field.
  VpnManagerSetup setup() const {
    return VpnManagerSetup{
        .store = std::make_shared<netext::ConfigurationStore>(path("config/tunnel-provider.json")),
        .providerExecutable = quenvex_test::build_path(FAKE_PROVIDER_PATH),
        .sharedSettingsFile = path("shared.json"),
        .runtimeDirectory = path("run")};
  }

  // The manager with its configuration loaded, on the channel.
  void start(VpnManagerSetup with) {
    // The manager is created first, and the channel is then opened on it, so the first call over
    // the channel already reaches this manager.
    manager_ = VpnManager::create(std::move(with));
    openVpnChannelFor(messenger_, manager_);
    // Draining lets the manager's queued load finish before start() returns.
    // LoadTakesTheStoredConfigurationOrANewOne relies on the whole init log, through "manager
    // ready", being printed by then.
    engine::test::drainEvents();
  }
  // This overload starts the manager with the default setup: the fake provider and paths inside
  // the temporary directory.
  void start() { start(setup()); }

  MethodResponse call(std::string method, EncodableValue arguments = {}) {
    // invokeMethod returns a task, and runTask waits for its answer, so each call reads as one
    // synchronous request and response.
    return runTask(channel_.invokeMethod(std::move(method), std::move(arguments)));
  }

  // Polls "status" as the application layer does, until it leaves `from`.
  MethodResponse statusAfter(const std::string& from) {
    MethodResponse response;
    // The assignment inside the predicate keeps the last answer. This returns the first status
    // that differs from `from`, even a state the provider holds only briefly on the way, which is
    // why statusBecomes exists.
    if (!eventually([&] { return (response = call("status")) != MethodResponse(MethodSuccess{from}); })) {
      // The failure is recorded but the last answer is still returned, so the caller's own
      // comparison also shows which state it stayed in.
      ADD_FAILURE() << "status stayed " << from;
    }
    return response;
  }
  // Polls "status" until it is `want`, whatever it passes on the way: a
  // state the provider holds for a moment may come and go between two polls.
  MethodResponse statusBecomes(const std::string& want) {
    MethodResponse response;
    // On a timeout nothing is recorded here. The last status is returned, and the caller's EXPECT
    // reports the mismatch.
    eventually([&] { return (response = call("status")) == MethodResponse(MethodSuccess{want}); });
    return response;
  }

  // A toggle that connects to the fake provider, up to its "connected".
  void connectToFake() {
    // A fatal failure inside this void helper returns only from the helper, and the calling test
    // goes on. The tests that use it rely on their later checks failing too.
    ASSERT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
    // "connecting" is the cached state until the provider's first report, so the next differing
    // status must be "connected".
    ASSERT_EQ(statusAfter("connecting"), MethodResponse(MethodSuccess{"connected"}));
  }

  QJsonObject storedProviderConfiguration() const {
    // The file is read as the store wrote it, not through the store. This way the checks see the
    // exact stored text values, such as "0" for the speed.
    std::ifstream file(path("config/tunnel-provider.json"));
    std::stringstream text;
    text << file.rdbuf();
    // A key missing anywhere along protocolConfiguration.providerConfiguration gives an empty
    // object. Every value read from it then comes back as an empty string instead of throwing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(text.str()))
        .object()
        .value("protocolConfiguration")
        .toObject()
        .value("providerConfiguration")
        .toObject();
  }

  // Members are constructed in declaration order. The directory exists before anything uses
  // path(), and it is destroyed last, after the manager that wrote into it.
  QTemporaryDir dir_;
  engine::HostMessenger messenger_;
  // channel_ is built from messenger_, so it must be declared after messenger_ to be constructed
  // after it.
  const engine::MethodChannel channel_{messenger_, kVpnChannelName};
  std::shared_ptr<VpnManager> manager_;
};

TEST_F(VpnChannelTest, ToggleBeforeTheConfigurationHasLoadedAnswersDisconnected) {
  // As in the program: the first call creates the manager, whose load comes later.
  openVpnChannel(messenger_, VpnMethodHandler([this]() -> VpnManager& {
                   // The manager is created inside the handler, as the program does. The first
                   // toggle builds it, but its load is only queued, so the toggle finds no loaded
                   // manager and aborts the connect.
                   if (!manager_) manager_ = VpnManager::create(setup());
                   return *manager_;
                 }));
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnected"}));
  const std::string log = testing::internal::GetCapturedStdout();
  // This is the whole abort path in order: the toggle reads the state, connect finds manager=nil,
  // and the toggle still answers disconnected.
  EXPECT_NE(log.find("[quenvex] [init] loadOrCreateManager start\n"
                     "[quenvex] [toggle] called stateBefore=disconnected uuidHex_len=32\n"
                     "[quenvex] [toggle] VpnManager.toggle state=disconnected manager=nil uuidHex_len=32\n"
                     "[quenvex] [connect] enter uuidHex_len=32 manager=nil\n"
                     "[quenvex] [connect] ABORT: manager is nil — loadOrCreateManager not finished yet\n"
                     "[quenvex] [toggle] returning stateAfter=disconnected\n"),
            std::string::npos)
      << log;
  // The queued load runs afterwards, during runTask's waiting. An empty store gives count=0, and
  // status=1 is reported as ready.
  EXPECT_NE(log.find("[quenvex] [init] loadAllFromPreferences count=0 isNew=true\n"
                     "[quenvex] [init] manager ready, status=1\n"),
            std::string::npos)
      << log;
  // An aborted connect sets no user id, and status stays disconnected.
  EXPECT_EQ(active_uuid_hex(), std::nullopt);
  EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"disconnected"}));
}

TEST_F(VpnChannelTest, LoadTakesTheStoredConfigurationOrANewOne) {
  const std::filesystem::path stored = path("config/tunnel-provider.json");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string lines;
  };
  const Case cases[] = {
      {"nothing stored", [] {}, "[quenvex] [init] loadAllFromPreferences count=0 isNew=true\n"},
      {"stored by an earlier connect",
       [&] {
         // A configuration saved before start() is what makes the load report count=1 and
         // isNew=false.
         netext::ConfigurationStore(stored).save(
             netext::TunnelConfiguration{.localizedDescription = "Quenvex"});
       },
       "[quenvex] [init] loadAllFromPreferences count=1 isNew=false\n"},
      {"unreadable store", [&] { std::ofstream(stored) << "{ half"; },
       "[quenvex] [init] loadAllFromPreferences error: cannot parse " + stored.string() +
           ": unterminated object\n"
           "[quenvex] [init] loadAllFromPreferences count=0 isNew=true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is recreated before each case, because the "stored" and "unreadable"
    // arrangements write into it.
    std::filesystem::create_directories(stored.parent_path());
    c.arrange();
    testing::internal::CaptureStdout();
    start();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[quenvex] [init] loadOrCreateManager start\n" + c.lines +
                       "[quenvex] [init] manager ready, status=1\n");
    EXPECT_TRUE(manager_->hasManager());
    EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"disconnected"}));
    // Dropping the manager and deleting the file gives the next case an empty store and a new
    // load.
    manager_.reset();
    std::filesystem::remove(stored);
  }
}

TEST_F(VpnChannelTest, ToggleGuardsAnswerDisconnectedAndStartNothing) {
  start();
  struct Case {
    const char* name;
    EncodableValue arguments;
    const char* logLine;
  };
  // In the "arguments not a map" case the uuidHex guard fires first. The guards run in order, so
  // uuidHex is checked before serverGroups.
  const Case cases[] = {
      {"empty uuidHex", toggleArguments(""), "[quenvex] [toggle] guard failed: uuidHex nil or empty\n"},
      {"uuidHex not text", toggleArguments(EncodableValue(5)),
       "[quenvex] [toggle] guard failed: uuidHex nil or empty\n"},
      {"serverGroups absent", EncodableMap{{"uuidHex", kUuid}},
       "[quenvex] [toggle] guard failed: serverGroups nil or empty\n"},
      {"serverGroups empty", toggleArguments(kUuid, ""),
       "[quenvex] [toggle] guard failed: serverGroups nil or empty\n"},
      {"arguments not a map", EncodableValue("toggle"),
       "[quenvex] [toggle] guard failed: uuidHex nil or empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("toggle", c.arguments), MethodResponse(MethodSuccess{"disconnected"}));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_NE(log.find("[quenvex] [toggle] returning stateAfter=disconnected\n"), std::string::npos) << log;
    // A guard that fails writes no configuration file and sets no user id. Nothing of the connect
    // chain has run.
    EXPECT_FALSE(std::filesystem::exists(path("config/tunnel-provider.json")));
    EXPECT_EQ(active_uuid_hex(), std::nullopt);
  }
}

TEST_F(VpnChannelTest, ConnectWritesTheProviderConfigurationFollowsTheProviderAndDisconnects) {
  start();
  // Each argument probes one rule. "[]" is not empty text and so passes the guard. Speed is the
  // text "1000", the token is blanks only, and the carrier is null.
  ASSERT_EQ(call("toggle", toggleArguments(kUuid, "[]", "1000", "  \n ", EncodableValue())),
            MethodResponse(MethodSuccess{"connecting"}));
  EXPECT_EQ(active_uuid_hex(), kUuid);
  // Status answers the cached state until the provider reports.
  ASSERT_EQ(statusAfter("connecting"), MethodResponse(MethodSuccess{"connected"}));

  const QJsonObject stored = storedProviderConfiguration();
  EXPECT_EQ(stored.value("serverGroupsJson").toString(), "[]");
  EXPECT_EQ(stored.value("uuidHex").toString(), kUuid);
  EXPECT_EQ(stored.value("speedLimitKbps").toString(), "0");  // sent as text: read as 0
  EXPECT_EQ(stored.value("authToken").toString(), "");        // blanks only
  // A null carrier is stored as "http2", while the default "quic" is kept unchanged in
  // TokenWithTextIsStoredUnchanged.
  EXPECT_EQ(stored.value("vlessCarrier").toString(), "http2");
  EXPECT_EQ(stored.value("domainProxyListBase64").toString(), "");
  struct stat info{};
  ASSERT_EQ(::stat(path("config/tunnel-provider.json").c_str(), &info), 0);
  // The mode bits 0600 mean only the owner may read or write the stored configuration, which holds
  // the token.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Connected: the arguments are ignored.
  EXPECT_EQ(call("toggle", toggleArguments("")), MethodResponse(MethodSuccess{"disconnecting"}));
  // Disconnecting ends the provider: the lock is free afterwards, and the user id is cleared.
  EXPECT_EQ(statusAfter("disconnecting"), MethodResponse(MethodSuccess{"disconnected"}));
  EXPECT_EQ(active_uuid_hex(), std::nullopt);
  EXPECT_EQ(runningProvider(), std::nullopt);
}

TEST_F(VpnChannelTest, TogglingWhileDisconnectingChangesNothing) {
  // The "stubborn" mode keeps the provider in disconnecting, so the second toggle meets a state in
  // transition.
  qputenv("QUENVEX_FAKE_PROVIDER_MODE", "stubborn");  // stays until killed
  start();
  connectToFake();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnecting"}));
  // Its tunnel still runs: the user id stays.
  EXPECT_EQ(active_uuid_hex(), kUuid);
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnecting"}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[quenvex] [toggle] ignoring — already transitioning\n"), std::string::npos) << log;
  // An ignored toggle starts nothing: no [connect] line at all.
  EXPECT_EQ(log.find("[connect]"), std::string::npos) << log;
  EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"disconnecting"}));
}

TEST_F(VpnChannelTest, TogglingWhileConnectingChangesNothing) {
  // The "hang" mode never reports, so the state stays connecting for the second toggle.
  qputenv("QUENVEX_FAKE_PROVIDER_MODE", "hang");  // never reports connected
  start();
  ASSERT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[quenvex] [toggle] ignoring — already transitioning\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[connect] enter"), std::string::npos) << log;
  EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"connecting"}));
}

// A case that ends while its provider is still starting (on a loaded
// machine: started, but not holding its pid file's lock yet) leaves no
// provider running after it.
TEST_F(VpnChannelTest, AProviderStillStartingWhenTheCaseEndsDoesNotOutliveIt) {
  qputenv("QUENVEX_FAKE_PROVIDER_MODE", "hang");
  // A 60-second lock delay keeps the provider started but not yet holding the lock when endCase
  // runs. Only startedProviders can find it then.
  qputenv("QUENVEX_FAKE_LOCK_DELAY_MS", "60000");
  start();
  ASSERT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
  ASSERT_TRUE(eventually([&] { return !startedProviders().empty(); }));
  endCase();
  // endCase waited until no started provider remained, so this search must be empty.
  EXPECT_EQ(startedProviders(), std::set<pid_t>{});
}

// A case starts after the last one's provider has let go of its pid file's
// lock. Its stand-in: a holder of the lock whose command line does not name
// the pid file, as a killed provider's reads empty while it still holds it.
TEST_F(VpnChannelTest, ACaseEndsOnlyOnceNoProviderHoldsTheLock) {
  std::filesystem::create_directories(path("run"));
  QProcess holder;
  // The Python helper takes the lock with lockf on the pid file, prints "locked" and sleeps. It
  // holds the lock without being a provider that endCase started.
  holder.start(QStringLiteral(QUENVEX_PYTHON3),
               {"-c",
                "import fcntl, sys, time\n"
                "f = open(sys.argv[1], 'w'); fcntl.lockf(f, fcntl.LOCK_EX); print('locked', flush=True); time.sleep(600)",
                QString::fromStdString(path("run/provider.pid").string())});
  ASSERT_EQ(firstLine(holder), "locked") << holder.readAllStandardError().toStdString();
  // This confirms that lockHolder reports the helper's pid, so endCase has something found through
  // the lock alone to end.
  ASSERT_EQ(runningProvider(), static_cast<pid_t>(holder.processId()));
  endCase();
  // endCase returned only after the lock was released, which shows that it waits for the lock
  // holder as well.
  EXPECT_EQ(runningProvider(), std::nullopt);
}

// A process a provider cloned reads the provider's command line (the leak
// checker's tracer, as a sanitized provider ends): it is no second provider.
TEST_F(VpnChannelTest, AProvidersOwnCloneIsNoSecondProvider) {
  std::filesystem::create_directories(path("run"));
  QProcess provider;
  // The parent forks and prints the child's pid, and both processes keep the same command line
  // with --pid-file and the path.
  provider.start(QStringLiteral(QUENVEX_PYTHON3), {"-c",
                                                  "import os, sys, time\n"
                                                  "child = os.fork()\n"
                                                  "print(child, flush=True) if child else None\n"
                                                  "time.sleep(600)",
                                                  "--pid-file", QString::fromStdString(path("run/provider.pid").string())});
  // toLong reads the printed pid. A timed-out read gives an empty line, then 0, which ASSERT_GT
  // rejects.
  const pid_t clone = static_cast<pid_t>(firstLine(provider).toLong());
  ASSERT_GT(clone, 0);
  // Only the parent counts, although the clone shares its command line.
  EXPECT_EQ(startedProviders(), std::set<pid_t>{static_cast<pid_t>(provider.processId())});
  ::kill(clone, SIGKILL);
  provider.kill();
  provider.waitForFinished();
}

// A provider ends with the process it was started for, even one killed
// (this test's own, in every case).
TEST_F(VpnChannelTest, AProviderEndsWithTheProcessItWasStartedFor) {
  QProcess host;
  // A sleeping process stands in for the host. Its pid replaces this test's pid as the process the
  // provider ends with.
  host.start("sleep", {"600"});
  ASSERT_TRUE(host.waitForStarted());
  // The setting has to be in place before start(), because it is read by the provider that this
  // manager starts.
  qputenv(kEndWith, QByteArray::number(host.processId()));
  start();
  connectToFake();
  const auto provider = runningProvider();
  ASSERT_TRUE(provider);
  host.kill();
  ASSERT_TRUE(host.waitForFinished());
  // Killing the host must end the provider and free the lock, within the 10-second patience.
  EXPECT_TRUE(eventually([&] { return !running(*provider) && !runningProvider(); }));
}

TEST_F(VpnChannelTest, TokenWithTextIsStoredUnchanged) {
  start();
  // Unlike the blanks-only token, a token with visible characters keeps its inner and outer
  // spaces. A speed given as the number 512 is stored as the text "512".
  ASSERT_EQ(call("toggle", toggleArguments(kUuid, "[{\"id\":1}]", 512, " tok en ")),
            MethodResponse(MethodSuccess{"connecting"}));
  ASSERT_EQ(statusAfter("connecting"), MethodResponse(MethodSuccess{"connected"}));
  const QJsonObject stored = storedProviderConfiguration();
  EXPECT_EQ(stored.value("authToken").toString(), " tok en ");
  EXPECT_EQ(stored.value("speedLimitKbps").toString(), "512");
  EXPECT_EQ(stored.value("vlessCarrier").toString(), "quic");
  EXPECT_EQ(stored.value("serverGroupsJson").toString(), "[{\"id\":1}]");
}

TEST_F(VpnChannelTest, EachFailureOfTheConnectChainReturnsToDisconnected) {
  struct Case {
    const char* name;
    std::function<VpnManagerSetup(VpnManagerSetup)> arrange;
    std::string logLine;
  };
  // This path never exists in the temporary directory, so activation finds no provider installed.
  const std::string missing = path("no-provider").string();
  const Case cases[] = {
      {"activation: no provider installed",
       [&](VpnManagerSetup s) {
         s.providerExecutable = missing;
         return s;
       },
       "[quenvex] [connect] system extension activation failed: tunnel provider not installed: " + missing +
           " is missing or not executable\n"},
      {"save: the config location is a file",
       [&](VpnManagerSetup s) {
         // "blocker" is a plain file, so the store cannot create a folder at blocker/ and the save
         // fails.
         std::ofstream(path("blocker")) << "x";
         s.store = std::make_shared<netext::ConfigurationStore>(path("blocker/tunnel-provider.json"));
         return s;
       },
       "[quenvex] [connect] saveToPreferences FAILED: cannot create "},
      {"reload",
       [&](VpnManagerSetup s) {
         // The save step succeeds with the real store code, and only the reload fails, with the
         // text from StoreFailingReload.
         s.store = std::make_shared<StoreFailingReload>(path("config/tunnel-provider.json"));
         return s;
       },
       "[quenvex] [connect] loadFromPreferences FAILED: the stored file vanished\n"},
      {"start: no place for the runtime folder",
       [&](VpnManagerSetup s) {
         // The same trick as "blocker": a file where the runtime folder's parent should be gives
         // "Not a directory".
         std::ofstream(path("not-a-folder")) << "x";
         s.runtimeDirectory = path("not-a-folder/run");
         return s;
       },
       "[quenvex] [connect] startVPNTunnel THREW: cannot create the runtime folder " +
           path("not-a-folder/run").string() + ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own manager, built from a fresh setup changed at one point. endCase at
    // the end of the round drops it.
    start(c.arrange(setup()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
    // Every failure point first answers connecting, and the status then settles on disconnected
    // without a success line or a user id.
    EXPECT_EQ(statusAfter("connecting"), MethodResponse(MethodSuccess{"disconnected"}));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find("startVPNTunnel succeeded"), std::string::npos);
    EXPECT_EQ(active_uuid_hex(), std::nullopt);
    endCase();
  }
}

TEST_F(VpnChannelTest, ProviderThatEndsOrCrashesBringsTheStateBackToDisconnected) {
  // One provider ends normally and one crashes. Either way the state must come back to
  // disconnected.
  for (const char* mode : {"exit", "crash"}) {
    SCOPED_TRACE(mode);
    qputenv("QUENVEX_FAKE_PROVIDER_MODE", mode);
    start();
    EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
    // statusBecomes is used because a brief connected may appear before the provider ends.
    EXPECT_EQ(statusBecomes("disconnected"), MethodResponse(MethodSuccess{"disconnected"}));
    endCase();
  }
}

// The provider outlives the host: a host that starts again follows it,
// reports its state and stops it, and never starts a second one.
TEST_F(VpnChannelTest, HostStartingAgainFollowsTheRunningProvider) {
  start();
  connectToFake();
  const auto provider = runningProvider();
  ASSERT_TRUE(provider);
  // Dropping the manager plays a host that ends. The provider keeps running, as the check below
  // confirms.
  manager_.reset();  // the host ends; its provider does not
  engine::test::drainEvents();
  // The id is cleared so that the check after the restart proves the new host took it from the
  // running provider.
  set_active_uuid_hex(std::nullopt);
  ASSERT_TRUE(running(*provider));

  start();
  auto status = call("status");
  // The first status after a restart may still be connecting while the new host attaches to the
  // provider.
  if (status == MethodResponse(MethodSuccess{"connecting"})) status = statusAfter("connecting");
  EXPECT_EQ(status, MethodResponse(MethodSuccess{"connected"}));
  EXPECT_EQ(active_uuid_hex(), kUuid);  // the id its tunnel was started with
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnecting"}));
  EXPECT_EQ(statusAfter("disconnecting"), MethodResponse(MethodSuccess{"disconnected"}));
  EXPECT_FALSE(running(*provider));
  EXPECT_EQ(runningProvider(), std::nullopt);
  EXPECT_EQ(active_uuid_hex(), std::nullopt);
}

TEST_F(VpnChannelTest, ProviderAliveAfterReassertingIsStoppedBeforeTheNextStarts) {
  // The provider reports connected, then reasserting, which maps to disconnected. It keeps
  // running, though.
  qputenv("QUENVEX_FAKE_STATUSES", "connected,reasserting");
  start();
  ASSERT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
  // Reasserting reads as disconnected; the connected before it may be missed.
  ASSERT_EQ(statusBecomes("disconnected"), MethodResponse(MethodSuccess{"disconnected"}));
  const auto first = runningProvider();
  ASSERT_TRUE(first);
  EXPECT_EQ(active_uuid_hex(), kUuid);  // its tunnel still runs

  // The setting is changed before the second toggle, so the new provider reports connected only.
  qputenv("QUENVEX_FAKE_STATUSES", "connected");
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"connecting"}));
  EXPECT_EQ(statusAfter("connecting"), MethodResponse(MethodSuccess{"connected"}));
  const std::string log = testing::internal::GetCapturedStdout();
  // The old provider is named by its pid in the log and stopped before another one starts.
  EXPECT_NE(log.find("[quenvex] [provider] stopping the tunnel provider that still runs (pid " +
                     std::to_string(*first) + ") before starting another\n"),
            std::string::npos)
      << log;
  const auto second = runningProvider();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(running(*first));
  EXPECT_EQ(active_uuid_hex(), kUuid);
}

// The two limits, shortened: a provider that never reports is stopped, one
// that ignores SIGTERM is killed; either way the state ends disconnected.
TEST_F(VpnChannelTest, ProviderThatNeverReportsIsStopped) {
  qputenv("QUENVEX_FAKE_PROVIDER_MODE", "hang");
  VpnManagerSetup quick = setup();
  // The start limit is shortened to 300 ms so the stop happens well within the patience of a poll.
  quick.providerTimings.startLimit = std::chrono::milliseconds(300);
  start(quick);
  testing::internal::CaptureStdout();
  const MethodResponse toggled = call("toggle", toggleArguments());
  const MethodResponse status = statusAfter("connecting");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(toggled, MethodResponse(MethodSuccess{"connecting"}));
  EXPECT_EQ(status, MethodResponse(MethodSuccess{"disconnected"}));
  // On a loaded machine the limit can pass before the provider holds its
  // lock: the log names the one stopped, which is gone, and no other runs.
  const std::string stopping = "[quenvex] [provider] no status report from the tunnel provider within 300 ms; "
                               "stopping it (pid ";
  const auto at = log.find(stopping);
  ASSERT_NE(at, std::string::npos) << log;
  // stoi reads the leading digits and stops at the ")". For example, the text "4242) …" gives the
  // pid 4242.
  const pid_t provider = std::stoi(log.substr(at + stopping.size()));
  // The provider named in the log is gone, and no other provider was started for the case.
  EXPECT_TRUE(eventually([&] { return !running(provider) && startedProviders().empty(); }));
  EXPECT_TRUE(eventually([] { return !active_uuid_hex(); }));
  EXPECT_NE(log.find("[quenvex] [connect] startVPNTunnel FAILED: no status report from the tunnel provider "
                     "within 300 ms\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"disconnected"}));
}

TEST_F(VpnChannelTest, ProviderIgnoringSigtermIsKilledAfterTheGrace) {
  qputenv("QUENVEX_FAKE_PROVIDER_MODE", "stubborn");
  VpnManagerSetup quick = setup();
  // The SIGTERM grace is shortened to 300 ms. The "stubborn" provider ignores SIGTERM, so it must
  // be killed after the grace.
  quick.providerTimings.stopGrace = std::chrono::milliseconds(300);
  start(quick);
  connectToFake();
  const auto provider = runningProvider();
  ASSERT_TRUE(provider);
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnecting"}));
  EXPECT_EQ(statusAfter("disconnecting"), MethodResponse(MethodSuccess{"disconnected"}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[quenvex] [provider] the tunnel provider (pid " + std::to_string(*provider) +
                     ") did not end within 300 ms of SIGTERM; killing it\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(running(*provider));
  EXPECT_EQ(active_uuid_hex(), std::nullopt);
}

TEST_F(VpnChannelTest, StatusNotificationDuringPendingActivationUndoesConnecting) {
  // The provider's version check hangs, which keeps activation pending while the notification
  // arrives.
  qputenv("QUENVEX_FAKE_VERSION_HANG", "1");
  start();
  testing::internal::CaptureStdout();
  const MethodResponse toggled = call("toggle", toggleArguments());
  // The notification is sent from another thread and joined at once. It must still move the state
  // from connecting to disconnected on the main thread.
  std::thread([manager = manager_] { manager->vpnStatusDidChange(); }).join();
  const MethodResponse status = statusAfter("connecting");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(toggled, MethodResponse(MethodSuccess{"connecting"}));
  EXPECT_EQ(status, MethodResponse(MethodSuccess{"disconnected"}));
  EXPECT_NE(log.find("[quenvex] [status] NEVPNStatusDidChange raw=1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[quenvex] [status] syncStatus connecting -> disconnected (NEStatus=1)\n"),
            std::string::npos)
      << log;
  // Activation never reports finishing, so the connect chain stops at the notification.
  EXPECT_EQ(log.find("activation finished"), std::string::npos);
}

// The provider is installed apart: nothing is replaced, a differing version is noted.
TEST_F(VpnChannelTest, ActivationNotesADifferingProviderVersion) {
  // The fake reports a version other than QUENVEX_VERSION. The connect still succeeds and only
  // notes the difference.
  qputenv("QUENVEX_FAKE_VERSION", "0.0.9");
  start();
  testing::internal::CaptureStdout();
  connectToFake();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[quenvex] [sysext] installed provider version 0.0.9 differs from the expected " QUENVEX_VERSION
                     "\n"
                     "[quenvex] [sysext] activation finished result=0\n"
                     "[quenvex] [connect] system extension active\n"),
            std::string::npos)
      << log;
  // The differing provider is not replaced.
  EXPECT_EQ(log.find("replacing"), std::string::npos) << log;
}

// Only upload, download, total and latest latency vary between cases. Every other field is
// expected as 0.
EncodableValue metricsMap(std::int64_t upload, std::int64_t download, std::int64_t total,
                          std::int64_t latency = 0) {
  return EncodableMap{{"uploadBytesPerSecond", upload},
                      {"downloadBytesPerSecond", download},
                      {"uploadAvgBytesPerSecond10s", 0},
                      {"downloadAvgBytesPerSecond10s", 0},
                      {"totalUploadBytes", 0},
                      {"totalDownloadBytes", 0},
                      {"totalBytes", total},
                      {"latestLatencyMs", latency},
                      {"avgLatencyMs10s", 0}};
}

TEST_F(VpnChannelTest, MetricsComeFromTheSharedSettingsOrTheProvidersReply) {
  struct Case {
    const char* name;
    std::optional<const char*> shared;
    std::optional<const char*> reply;
    EncodableValue expected;
    const char* logLine;
  };
  // Fractions are truncated: 3.9 gives 3 and 12.9 gives 12. A latency sent as the text "5" reads
  // as 0. Each data=N count is the reply's length, for example "[1,2]" is 5 bytes and
  // "totalBytes=3" is 12 bytes.
  const Case cases[] = {
      {"shared settings with totalBytes only", R"({"metrics.totalBytes": 7})", std::nullopt,
       metricsMap(0, 0, 7), "[quenvex] [metrics] using shared defaults: upload=0 download=0\n"},
      {"shared settings win over the provider",
       R"({"metrics.totalBytes": 7, "metrics.uploadBytesPerSecond": 3.9})", R"({"totalBytes": 99})",
       metricsMap(3, 0, 7), "[quenvex] [metrics] using shared defaults: upload=3 download=0\n"},
      {"shared settings without totalBytes are not used", R"({"metrics.uploadBytesPerSecond": 5})",
       R"({"downloadBytesPerSecond": 4, "totalBytes": 12.9, "latestLatencyMs": "5"})",
       metricsMap(0, 4, 12, 0),
       "[quenvex] [metrics] sendProviderMessage response: data=73 bytes\n"
       "[quenvex] [metrics] completion -> Flutter: upload=0 download=4 total=12\n"},
      {"reply is a JSON array", std::nullopt, "[1,2]", metricsMap(0, 0, 0),
       "[quenvex] [metrics] sendProviderMessage response: data=5 bytes\n"},
      {"reply without bytes", std::nullopt, "@none", metricsMap(0, 0, 0),
       "[quenvex] [metrics] sendProviderMessage response: data=-1 bytes\n"},
      {"reply not JSON", std::nullopt, "totalBytes=3", metricsMap(0, 0, 0),
       "[quenvex] [metrics] sendProviderMessage response: data=12 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.shared) qputenv("QUENVEX_FAKE_SHARED_SETTINGS", *c.shared);
    if (c.reply) qputenv("QUENVEX_FAKE_METRICS_REPLY", *c.reply);
    start();
    connectToFake();
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("metrics"), MethodResponse(MethodSuccess{c.expected}));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    endCase();
    // The shared settings file and the fake settings are removed per round, so the next case uses
    // only its own source.
    std::filesystem::remove(path("shared.json"));
    for (const char* name : kFakeSettings) qunsetenv(name);
  }
}

TEST_F(VpnChannelTest, MetricsWithoutAProviderAnswerZeros) {
  start();
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("metrics"), MethodResponse(MethodSuccess{metricsMap(0, 0, 0)}));
  const std::string log = testing::internal::GetCapturedStdout();
  // With no provider running, the provider message throws, and the answer is all zeros.
  EXPECT_NE(log.find("[quenvex] [metrics] channel handler hit\n"
                     "[quenvex] [metrics] VpnManager.metrics() called, manager=ok state=disconnected\n"
                     "[quenvex] [metrics] sendProviderMessage threw: no tunnel provider is running\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[quenvex] [metrics] completion -> Flutter: upload=0 download=0 total=0\n"),
            std::string::npos);
}

TEST_F(VpnChannelTest, ServerGroupIndexTakesOnlyAWholeDecimalInteger) {
  struct Case {
    const char* reply;
    EncodableValue expected;
  };
  // Only a whole decimal integer is taken, with an optional sign. Surrounding whitespace, a
  // fraction, a lone sign and values beyond the 64-bit range give null. 9223372036854775807 is
  // accepted, and one more is not.
  const Case cases[] = {{"2", 2},
                        {"+2", 2},
                        {"-3", -3},
                        {"2\n", {}},
                        {" 2", {}},
                        {"", {}},
                        {"@none", {}},
                        {"2.0", {}},
                        {"+", {}},
                        {"9223372036854775807", EncodableValue(std::int64_t{9223372036854775807})},
                        {"9223372036854775808", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    qputenv("QUENVEX_FAKE_INDEX_REPLY", c.reply);
    start();
    connectToFake();
    EXPECT_EQ(call("currentServerGroupIndex"), MethodResponse(MethodSuccess{c.expected}));
    endCase();
  }
}

// A message the provider leaves unanswered holds up no later reply.
TEST_F(VpnChannelTest, RepliesReachTheirOwnCaller) {
  // The fake answers metrics but leaves the index request unanswered, so the two replies must not
  // be confused.
  qputenv("QUENVEX_FAKE_METRICS_REPLY", R"({"totalBytes": 42})");  // "currentServerGroupIndex" goes unanswered
  start();
  connectToFake();
  // The index request is started without waiting. The two metrics calls after it must still get
  // their own answers.
  auto index = channel_.invokeMethod("currentServerGroupIndex");
  EXPECT_EQ(call("metrics"), MethodResponse(MethodSuccess{metricsMap(0, 0, 42)}));
  EXPECT_EQ(call("metrics"), MethodResponse(MethodSuccess{metricsMap(0, 0, 42)}));
  // Still unanswered: it ends unanswered with the host.
  endCase();
  // The request still pending when the host ends is answered as not implemented.
  EXPECT_EQ(runTask(std::move(index)), MethodResponse(MethodNotImplemented{}));
}

TEST_F(VpnChannelTest, ServerGroupIndexWithoutAProviderIsNull) {
  start();
  // With no provider running, the index is null rather than an error.
  EXPECT_EQ(call("currentServerGroupIndex"), MethodResponse(MethodSuccess{EncodableValue()}));
}

TEST_F(VpnChannelTest, UnknownMethodsAreNotImplemented) {
  start();
  // Method names match exactly: "Status" with a capital letter and the empty name are both
  // unknown.
  for (const char* method : {"Status", "browserProxyStart", "browserProxyStop", ""}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(method, toggleArguments()), MethodResponse(MethodNotImplemented{}));
  }
}

// The methods that never fail answer what is known when the host fails inside.
TEST_F(VpnChannelTest, InternalFailuresAnswerTheFallbacks) {
  // Every call to this handler throws, which plays a host that cannot build its manager.
  openVpnChannel(messenger_, VpnMethodHandler([]() -> VpnManager& { throw std::runtime_error("no runtime folder"); }));
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("status"), MethodResponse(MethodSuccess{"disconnected"}));
  EXPECT_EQ(call("toggle", toggleArguments()), MethodResponse(MethodSuccess{"disconnected"}));
  EXPECT_EQ(call("metrics"), MethodResponse(MethodSuccess{metricsMap(0, 0, 0)}));
  EXPECT_EQ(call("currentServerGroupIndex"), MethodResponse(MethodSuccess{EncodableValue()}));
  // The API bridge needs no tunnel manager: its own answer comes.
  EXPECT_EQ(call("httpRequest", EncodableMap{{"path", "/x"}}),
            MethodResponse(engine::MethodError{"bad_args", "missing method or path", {}}));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[quenvex] [vpn] status failed inside the host: no runtime folder\n"), std::string::npos) << log;
}

// Without a session runtime folder and with TMPDIR naming nothing, the
// provider's folder is a private one in /tmp.
TEST(VpnManagerSetupTest, WithoutRuntimeFolderOrTemporaryFolder) {
  // The previous values are saved so the environment can be restored afterwards. isNull tells an
  // unset variable from one set to empty text.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray temporary = qgetenv("TMPDIR");
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", "/nonexistent/tmp");
  std::optional<VpnManagerSetup> setup;
  EXPECT_NO_THROW(setup = VpnManagerSetup::fromEnvironment());
  if (setup) {
    // The fallback folder is keyed by the user id, so two users on one machine get different
    // folders.
    EXPECT_EQ(setup->runtimeDirectory, "/tmp/quenvex-runtime-" + std::to_string(::getuid()));
  }
  // The restore runs even when the checks above fail, so later tests see the original environment.
  if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR"); else qputenv("XDG_RUNTIME_DIR", runtime);
  if (temporary.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", temporary);
}

TEST(VpnConnectionStateMapping, SystemStatusMapsToTheFourStates) {
  EXPECT_EQ(stateOfProviderStatus(0), VpnConnectionState::Disconnected);
  EXPECT_EQ(stateOfProviderStatus(1), VpnConnectionState::Disconnected);
  EXPECT_EQ(stateOfProviderStatus(2), VpnConnectionState::Connecting);
  EXPECT_EQ(stateOfProviderStatus(3), VpnConnectionState::Connected);
  // Status 4, reasserting, reads as disconnected, as do 0, 1, 6 and a missing status.
  EXPECT_EQ(stateOfProviderStatus(4), VpnConnectionState::Disconnected);  // reasserting
  EXPECT_EQ(stateOfProviderStatus(5), VpnConnectionState::Disconnecting);
  EXPECT_EQ(stateOfProviderStatus(6), VpnConnectionState::Disconnected);
  EXPECT_EQ(stateOfProviderStatus(std::nullopt), VpnConnectionState::Disconnected);
}

}  // namespace
}  // namespace quenvex::shell
