// The VPN channel client over a faked host: state reading, the toggle's
// arguments and failures, the traffic figures, the server group index and
// the reconnect's polling on a manual clock.
#include "services/vpn_platform.h"

#include <cmath>
#include <limits>

#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;
using State = VpnConnectionState;

const std::string kVpn = kVpnChannel;
// The value is 32 characters long, which the log line uuidHex_len=32 reflects; the tests check
// that it reaches the toggle arguments but never shows up in the logs.
const std::string kUserId = "00112233445566778899aabbccddeeff";
// The metrics cases expect an out-of-range finite figure to clamp to these bounds, e.g. 1e30 gives
// kMax and -1e300 gives kMin.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Every test starts with a session token, a device secret and a credential answer that expires one
// hour after the manual clock's current time, so a toggle from disconnected can fetch a
// credential.
class VpnPlatformTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    AppState::instance().authToken = QStringLiteral("session-token");
    AppState::instance().deviceSecret = QStringLiteral("device-secret");
    // ToggleFromDisconnectedSendsTheCredential checks that the cached expiry equals exactly now
    // plus these 3600 seconds.
    answerCredential(clock.now().toSecsSinceEpoch() + 3600);
  }

  // Builds the JSON body of a 200 response to httpRequest, with the fixed uuid, the given expiry
  // in epoch seconds and a 4096 speed limit; a later call takes over from the earlier answer,
  // which the reconnect test relies on for its 600-second expiry.
  void answerCredential(qint64 expiresAt) {
    const std::string body =
        R"({"uuid_hex":")" + kUserId + R"(","expires_at":)" + std::to_string(expiresAt) + R"(,"speed_limit_kbps":4096})";
    host.answer(kVpn, "httpRequest", MethodSuccess{envelope(200, body)});
  }

  // "status" answers these states in turn, the last one for ever after;
  // every status and toggle call is noted with the clock's time.
  void scriptStatus(std::vector<std::string> states) {
    // The handler lambda is copied into the host and is not mutable, so the counter lives behind a
    // shared pointer that lets every call advance the same index.
    auto next = std::make_shared<std::size_t>(0);
    host.answerWith(kVpn, "status", [this, states, next](const EncodableValue&) -> MethodResponse {
      timeline.emplace_back("status", clock.now());
      // Clamping the index repeats the last state once the list runs out, e.g. {"connected"}
      // answers connected on every call; states must hold at least one entry, or size() - 1 wraps
      // around.
      const std::string state = states[std::min(*next, states.size() - 1)];
      ++*next;
      return MethodSuccess{state};
    });
  }
  void scriptToggle(std::string answer) {
    host.answerWith(kVpn, "toggle", [this, answer](const EncodableValue&) -> MethodResponse {
      timeline.emplace_back("toggle", clock.now());
      return MethodSuccess{answer};
    });
  }
  // Clock time from the n-th toggle to the next status call.
  qint64 msFromToggleToNextStatus(int n) const {
    int seen = 0;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      if (timeline[i].first != "toggle" || seen++ != n) continue;
      for (std::size_t j = i + 1; j < timeline.size(); ++j) {
        if (timeline[j].first == "status") return timeline[i].second.msecsTo(timeline[j].second);
      }
    }
    ADD_FAILURE() << "no status after toggle " << n;
    return -1;
  }
  // Returns -1 unless exactly two toggles were recorded, so a third toggle also fails the
  // comparison.
  qint64 msBetweenToggles() const {
    std::vector<QDateTime> toggles;
    for (const auto& [method, at] : timeline) {
      if (method == "toggle") toggles.push_back(at);
    }
    return toggles.size() == 2 ? toggles[0].msecsTo(toggles[1]) : -1;
  }
  // Counts log lines containing the fragment, which is how the tests count the reconnect's polls.
  int logCount(const QString& fragment) const {
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [&](const QString& l) { return l.contains(fragment); }));
  }

  VpnPlatform platform;
  // Method name and clock time of each scripted status or toggle call, in call order; only the
  // scriptStatus and scriptToggle handlers fill it.
  std::vector<std::pair<std::string, QDateTime>> timeline;
};

// Only the four exact lowercase names map to their states; a capitalised name, an unknown name,
// null, a number, an error and a missing handler all read as disconnected.
TEST_F(VpnPlatformTest, StatusReadsTheFourNamesAndAnythingElseAsDisconnected) {
  struct Case {
    MethodResponse answer;
    State expected;
  };
  const std::vector<Case> cases = {
      {MethodSuccess{"disconnected"}, State::disconnected},
      {MethodSuccess{"connecting"}, State::connecting},
      {MethodSuccess{"connected"}, State::connected},
      {MethodSuccess{"disconnecting"}, State::disconnecting},
      {MethodSuccess{"Connected"}, State::disconnected},
      {MethodSuccess{"reasserting"}, State::disconnected},
      {MethodSuccess{}, State::disconnected},
      {MethodSuccess{2}, State::disconnected},
      {MethodError{"boom", "failed", {}}, State::disconnected},
      {MethodNotImplemented{}, State::disconnected},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    host.answer(kVpn, "status", cases[i].answer);
    EXPECT_EQ(runTask(platform.status()), cases[i].expected);
  }
  // The text form carries the enum's type name before the state name.
  EXPECT_EQ(toString(State::disconnecting), u"VpnConnectionState.disconnecting");
}

// When status reports any state but disconnected, the toggle goes out without a credential (null
// uuid, speed 0) and no httpRequest is made, yet the auth token and the carrier override are still
// sent; the result is whatever text the toggle answers.
TEST_F(VpnPlatformTest, ToggleDuringATransitionOrWhileConnectedSendsNoCredential) {
  AppState::instance().vlessCarrierOverride = VlessCarrierOverride::forceQuic;
  for (const char* state : {"connecting", "connected", "disconnecting"}) {
    SCOPED_TRACE(state);
    host.answer(kVpn, "status", MethodSuccess{state});
    host.answer(kVpn, "toggle", MethodSuccess{state});
    EXPECT_EQ(name(runTask(platform.toggle())), QString::fromLatin1(state));
    const EncodableValue sent = host.callsOf("toggle").back().arguments;
    EXPECT_TRUE(member(sent, "uuidHex").isNull());
    EXPECT_EQ(member(sent, "speedLimitKbps"), EncodableValue(0));
    EXPECT_EQ(member(sent, "serverGroups"), EncodableValue("[]"));
    EXPECT_EQ(member(sent, "authToken"), EncodableValue("session-token"));
    // The forceQuic override set above shows up as "quic".
    EXPECT_EQ(member(sent, "vlessCarrier"), EncodableValue("quic"));
    EXPECT_TRUE(logged(QStringLiteral("VpnPlatform [toggle] current status=") + QString::fromLatin1(state)));
  }
  EXPECT_TRUE(host.callsOf("httpRequest").empty());
}

// From disconnected the toggle fetches the credential, sends its uuid and speed limit, caches its
// expiry and returns the toggle's answer; with no carrier override set here, the carrier sent is
// http2.
TEST_F(VpnPlatformTest, ToggleFromDisconnectedSendsTheCredential) {
  AppState::instance().authToken = QStringLiteral("session-token");
  host.answer(kVpn, "toggle", MethodSuccess{"connecting"});
  // Nothing is cached before the first toggle.
  EXPECT_FALSE(platform.cachedCredentialExpiresAt());
  EXPECT_EQ(runTask(platform.toggle()), State::connecting);

  const EncodableValue sent = host.callsOf("toggle").at(0).arguments;
  EXPECT_EQ(member(sent, "uuidHex"), EncodableValue(kUserId));
  EXPECT_EQ(member(sent, "speedLimitKbps"), EncodableValue(4096));
  EXPECT_EQ(member(sent, "serverGroups"), EncodableValue("[]"));
  EXPECT_EQ(member(sent, "authToken"), EncodableValue("session-token"));
  EXPECT_EQ(member(sent, "vlessCarrier"), EncodableValue("http2"));
  EXPECT_EQ(platform.cachedCredentialExpiresAt(), clock.now().addSecs(3600));
  EXPECT_TRUE(logged(QStringLiteral("[toggle] credential obtained, uuidHex_len=32 speedLimitKbps=4096")));
  EXPECT_TRUE(logged(QStringLiteral("[toggle] platform result=connecting")));
  // The logs give only the uuid's length, never its value.
  EXPECT_FALSE(logged(QString::fromStdString(kUserId)));
}

// With the device secret gone, the credential fetch throws VpnCredentialException with code
// state_not_initialized; it leaves toggle unchanged and no toggle call reaches the host.
TEST_F(VpnPlatformTest, ACredentialFailurePassesThroughAndNothingIsToggled) {
  AppState::instance().deviceSecret.reset();
  // The coroutine turns the exception into its code; if nothing is thrown it returns an empty
  // string, which fails the check below.
  const QString code = runTask([](VpnPlatform* platform) -> QCoro::Task<QString> {
    try {
      co_await platform->toggle();
    } catch (const VpnCredentialException& e) {
      co_return e.code();
    }
    co_return QString();
  }(&platform));
  EXPECT_EQ(code, u"state_not_initialized");
  EXPECT_TRUE(host.callsOf("toggle").empty());
}

// With status connected no credential is involved; only the mac_app_not_installed error becomes a
// VpnPlatformException, while other errors, a missing handler and a null answer each log a line
// and give disconnected.
TEST_F(VpnPlatformTest, OnlyAMissingMacAppFailsTheToggleOtherHostFailuresGiveDisconnected) {
  struct Case {
    MethodResponse answer;
    QString thrown;  // "" when the toggle answers disconnected
    QString logLine;
  };
  const std::vector<Case> cases = {
      {MethodError{"mac_app_not_installed", "move the app", {}},
       QStringLiteral("VpnPlatformException(mac_app_not_installed): move the app"),
       QStringLiteral("[toggle] PlatformException: code=mac_app_not_installed msg=move the app")},
      {MethodError{"mac_app_not_installed", std::nullopt, {}}, QStringLiteral("VpnPlatformException(mac_app_not_installed)"),
       QStringLiteral("[toggle] PlatformException: code=mac_app_not_installed msg=")},
      {MethodError{"vpn_toggle_failed", "denied", {}}, QString(),
       QStringLiteral("[toggle] PlatformException: code=vpn_toggle_failed msg=denied")},
      {MethodNotImplemented{}, QString(), QStringLiteral("[toggle] MissingPluginException — running outside native shell")},
      {MethodSuccess{}, QString(), QStringLiteral("[toggle] platform result=null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine.toStdString());
    host.answer(kVpn, "status", MethodSuccess{"connected"});
    host.answer(kVpn, "toggle", c.answer);
    // Both outcomes become one string, either the state's text or the exception's text, so every
    // case compares the same way.
    const QString outcome = runTask([](VpnPlatform* platform) -> QCoro::Task<QString> {
      try {
        co_return toString(co_await platform->toggle());
      } catch (const VpnPlatformException& e) {
        co_return e.toString();
      }
    }(&platform));
    EXPECT_EQ(outcome, c.thrown.isEmpty() ? QStringLiteral("VpnConnectionState.disconnected") : c.thrown);
    EXPECT_TRUE(logged(c.logLine));
  }
}

// Numbers truncate toward zero (12.7 gives 12, -2.9 gives -2, 7.99 gives 7), finite values out of
// range clamp to kMax or kMin, NaN and infinities give 0, and wrong types, non-object answers and
// host failures give 0 without throwing.
TEST_F(VpnPlatformTest, MetricsReadTheHostsFiguresAndNeverFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    MethodResponse answer;
    qint64 upload;
    qint64 download;
  };
  const std::vector<Case> cases = {
      {"json text", MethodSuccess{R"({"uploadBytesPerSecond": 12.7})"}, 12, 0},
      {"json huge", MethodSuccess{R"({"uploadBytesPerSecond": 1e30, "downloadBytesPerSecond": 18446744073709551615})"},
       kMax, kMax},
      {"json negative", MethodSuccess{R"({"uploadBytesPerSecond": -2.9, "downloadBytesPerSecond": -1e300})"}, -2, kMin},
      {"json wrong types", MethodSuccess{R"({"uploadBytesPerSecond": "7", "downloadBytesPerSecond": null})"}, 0, 0},
      {"number", MethodSuccess{5}, 0, 0},
      {"null", MethodSuccess{}, 0, 0},
      {"text not json", MethodSuccess{"fast"}, 0, 0},
      {"json array", MethodSuccess{"[1,2]"}, 0, 0},
      {"map", MethodSuccess{EncodableMap{{"uploadBytesPerSecond", 300}, {"downloadBytesPerSecond", 7.99}}}, 300, 7},
      {"map non-finite", MethodSuccess{EncodableMap{{"uploadBytesPerSecond", nan}, {"downloadBytesPerSecond", inf}}}, 0, 0},
      {"map huge", MethodSuccess{EncodableMap{{"uploadBytesPerSecond", 1e300}, {"downloadBytesPerSecond", -inf}}}, kMax, 0},
      {"map wrong types", MethodSuccess{EncodableMap{{"uploadBytesPerSecond", "9"}, {"downloadBytesPerSecond", true}}}, 0, 0},
      {"platform error", MethodError{"x", "y", {}}, 0, 0},
      {"no handler", MethodNotImplemented{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.answer(kVpn, "metrics", c.answer);
    const NetworkMetrics metrics = runTask(platform.metrics());
    EXPECT_EQ(metrics.uploadBytesPerSecond, c.upload);
    EXPECT_EQ(metrics.downloadBytesPerSecond, c.download);
    // copyWith(0, 0) zeroes the two rates, so comparing with zero() checks that the other seven
    // figures were left at 0.
    EXPECT_EQ(metrics.copyWith(0, 0), NetworkMetrics::zero()) << "the other seven figures stay 0";
  }
  EXPECT_TRUE(logged(QStringLiteral("VpnPlatform [metrics] calling platform channel")));
  EXPECT_TRUE(logged(QStringLiteral("[metrics] raw platform value: type=String value={\"uploadBytesPerSecond\": 12.7}")));
  EXPECT_TRUE(logged(QStringLiteral("[metrics] parsed: upload=12 download=0 totalUpload=0 totalDownload=0 latency=0ms")));
  EXPECT_TRUE(logged(QStringLiteral("[metrics] unexpected error: ")));
  EXPECT_TRUE(logged(QStringLiteral("[metrics] PlatformException: PlatformException(x, y)")));
  EXPECT_TRUE(logged(QStringLiteral("[metrics] MissingPluginException")));
}

// The values 1 to 9 make each figure distinct, so a key read into the wrong field would show; in
// copyWith, a nullopt keeps the read value, and e.g. the fourth argument 40 replaces only the
// fourth figure.
TEST_F(VpnPlatformTest, MetricsReadEveryFigureByItsNameAndCopyWithReplacesOnlyTheRates) {
  EncodableMap map;
  const char* keys[] = {"uploadBytesPerSecond", "downloadBytesPerSecond", "uploadAvgBytesPerSecond10s",
                        "downloadAvgBytesPerSecond10s", "totalUploadBytes", "totalDownloadBytes", "totalBytes",
                        "latestLatencyMs", "avgLatencyMs10s"};
  for (int i = 0; i < 9; ++i) map.emplace(keys[i], i + 1);
  const NetworkMetrics read = NetworkMetrics::fromMap(map);
  const NetworkMetrics expected{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(read, expected);
  EXPECT_EQ(read.copyWith(10, std::nullopt, std::nullopt, 40), (NetworkMetrics{10, 2, 3, 40, 5, 6, 7, 8, 9}));
}

// Only an integer answer counts: the string "3" and the double 3.0 give null, just like errors and
// a missing handler.
TEST_F(VpnPlatformTest, TheServerGroupIndexIsAnIntegerOrNull) {
  struct Case {
    MethodResponse answer;
    std::optional<qint64> expected;
  };
  const std::vector<Case> cases = {{MethodSuccess{3}, 3},
                                   {MethodSuccess{}, std::nullopt},
                                   {MethodSuccess{"3"}, std::nullopt},
                                   {MethodSuccess{3.0}, std::nullopt},
                                   {MethodError{"e", "m", {}}, std::nullopt},
                                   {MethodNotImplemented{}, std::nullopt}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    host.answer(kVpn, "currentServerGroupIndex", cases[i].answer);
    EXPECT_EQ(runTask(platform.currentServerGroupIndex()), cases[i].expected);
  }
  EXPECT_EQ(runTask(platform.serverGroupsJson()), u"[]");
}

TEST_F(VpnPlatformTest, ReconnectFromConnectedTurnsOffWaitsTurnsOnWithTheFreshCredentialAndSettles) {
  // The eight states cover the reconnect's own read, the first toggle's read, three polls ending
  // on disconnected, the second toggle's read and two polls ending on connected.
  scriptStatus({"connected", "connected", "disconnecting", "disconnecting", "disconnected", "disconnected",
                "connecting", "connected"});
  scriptToggle("disconnecting");
  answerCredential(clock.now().toSecsSinceEpoch() + 600);
  advanceClockToEachTimer();
  // Taken before the run, because the clock moves 2500 ms during the reconnect.
  const QDateTime expected = clock.now().addSecs(600);

  const VpnReconnectResult result = runTask(platform.reconnect());
  EXPECT_EQ(result.state, State::connected);
  EXPECT_EQ(result.expiresAt, expected);
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u) << "one forced fetch; the second toggle reuses it";
  const auto toggles = host.callsOf("toggle");
  ASSERT_EQ(toggles.size(), 2u);
  // The first toggle turns off without a credential; the second turns on with the freshly fetched
  // uuid.
  EXPECT_TRUE(member(toggles[0].arguments, "uuidHex").isNull());
  EXPECT_EQ(member(toggles[1].arguments, "uuidHex"), EncodableValue(kUserId));
  EXPECT_EQ(msFromToggleToNextStatus(0), 500);
  EXPECT_EQ(msFromToggleToNextStatus(1), 500);
  // Each poll sleeps exactly the interval: 3 waits for disconnected, 2 to settle.
  EXPECT_EQ(clockSteps, std::vector(5, std::chrono::milliseconds(500)));
  EXPECT_EQ(logCount(QStringLiteral("[reconnect] waiting for disconnected, current=")), 3);
  EXPECT_TRUE(logged(QStringLiteral("VpnPlatform [reconnect] polling, current=connecting")));
  EXPECT_TRUE(logged(QStringLiteral("[reconnect] settled state=connected")));
  EXPECT_FALSE(logged(QStringLiteral("timed out")));
}

// Three states cover the reconnect's read, the toggle's own read (disconnected, so it sends the
// credential) and one poll that settles on connected.
TEST_F(VpnPlatformTest, ReconnectFromDisconnectedSkipsTheFirstToggleAndTheDisconnectWait) {
  scriptStatus({"disconnected", "disconnected", "connected"});
  scriptToggle("connecting");
  advanceClockToEachTimer();
  EXPECT_EQ(runTask(platform.reconnect()).state, State::connected);
  ASSERT_EQ(host.callsOf("toggle").size(), 1u);
  EXPECT_EQ(member(host.callsOf("toggle")[0].arguments, "uuidHex"), EncodableValue(kUserId));
  EXPECT_EQ(msFromToggleToNextStatus(0), 500);
  EXPECT_FALSE(logged(QStringLiteral("waiting for disconnected")));
}

// Status stays connected, so the disconnect wait polls 20 times at 500 ms, which is 10 s, logs its
// timeout and goes on to the second toggle anyway.
TEST_F(VpnPlatformTest, TheDisconnectWaitGivesUpAfter10sAndTheReconnectGoesOn) {
  scriptStatus({"connected"});
  scriptToggle("connected");
  advanceClockToEachTimer();
  EXPECT_EQ(runTask(platform.reconnect()).state, State::connected);
  EXPECT_EQ(logCount(QStringLiteral("[reconnect] waiting for disconnected, current=connected")), 20);
  EXPECT_TRUE(logged(QStringLiteral("[reconnect] timed out waiting for disconnected")));
  // The second toggle's own status read happens at the deadline, then it toggles.
  EXPECT_EQ(msBetweenToggles(), 10'000);
  EXPECT_EQ(host.callsOf("toggle").size(), 2u);
}

// The settle wait polls 60 times at 500 ms, which is 30 s, then gives up and returns the state it
// last read.
TEST_F(VpnPlatformTest, AHostStuckInConnectingMakesTheReconnectReturnConnectingAfter30s) {
  scriptStatus({"disconnected", "disconnected", "connecting"});
  scriptToggle("connecting");
  advanceClockToEachTimer();
  EXPECT_EQ(runTask(platform.reconnect()).state, State::connecting);
  EXPECT_EQ(logCount(QStringLiteral("[reconnect] polling, current=connecting")), 60);
  EXPECT_TRUE(logged(QStringLiteral("[reconnect] timed out waiting for settled state")));
  EXPECT_TRUE(logged(QStringLiteral("[reconnect] settled state=connecting")));
  EXPECT_EQ(timeline.front().second.msecsTo(timeline.back().second), 30'000);
  EXPECT_EQ(timeline.size(), 2u + 1u + 60u + 1u) << "two reads, the toggle, 60 polls, one last read";
}

// The reconnect task is taken before its platform is destroyed; the weak pointer shows that the
// credential service lives as long as the task and no longer.
TEST_F(VpnPlatformTest, AReconnectOutlivingItsPlatformGoesOnWithTheCredentialServiceKeptAlive) {
  scriptStatus({"connected", "connected", "disconnected", "disconnected", "connected"});
  scriptToggle("disconnecting");
  auto owned = std::make_unique<VpnPlatform>();
  std::weak_ptr<VpnCredentialService> service = owned->credentialService();
  QCoro::Task<VpnReconnectResult> running = owned->reconnect();
  owned.reset();
  EXPECT_FALSE(service.expired()) << "the running reconnect holds it";

  advanceClockToEachTimer();
  EXPECT_EQ(runTask(std::move(running)).state, State::connected);
  EXPECT_EQ(host.callsOf("toggle").size(), 2u);
  EXPECT_TRUE(service.expired()) << "released with the finished reconnect";
}

// The message part appears only when the message is non-empty.
TEST(VpnPlatformExceptionTest, ItsTextFormShowsTheMessageOnlyWhenThereIsOne) {
  EXPECT_EQ(VpnPlatformException(QStringLiteral("c"), QString()).toString(), u"VpnPlatformException(c)");
  EXPECT_EQ(VpnPlatformException(QStringLiteral("c"), QStringLiteral("m")).toString(), u"VpnPlatformException(c): m");
}

}  // namespace
}  // namespace quenvex::app::test
