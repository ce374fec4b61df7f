// The browser proxy's state machine over a fake web view, a fake credential
// source on the manual clock and the fake host: one proxy at a time however
// stops and starts interleave, renewal before expiry, the failure codes.
#include "services/browser_proxy_platform.h"

#include <deque>

#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using namespace std::chrono_literals;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;

const std::string kVpn = kVpnChannel;

class FakeWebView final : public WebViewProxyAdapter {
 public:
  QCoro::Task<bool> isSupported() override { co_return supported; }
  QCoro::Task<void> setProxy(QString proxyAddress) override {
    if (refuse) throw std::runtime_error("the web view refused the proxy");
    proxies.append(proxyAddress);
    co_return;
  }
  QCoro::Task<void> clearProxyOverride() override {
    ++clears;
    co_return;
  }

  bool supported = true;
  bool refuse = false;
  QStringList proxies;
  int clears = 0;
};

// Credentials valid for `lifetime` from when they are handed out; a call
// may first wait on the application's clock.
class FakeCredentials {
 public:
  // Hands the platform a callback that forwards to fetch; the lambda holds `this`, so it relies on
  // the fixture's member outliving every platform a test makes.
  BrowserProxyCredentialSource source() {
    return [this](bool forceRefresh) { return fetch(forceRefresh); };
  }

  // Measured from when each credential is handed out; the default 3600 s puts the renewal at 3540
  // s, one minute before expiry.
  std::chrono::seconds lifetime = 3600s;
  // One delay is used per fetch, in call order, and fetches after the queue runs out answer at
  // once. With {10s, 0ms}, the first fetch waits 10 s on the clock and the second returns
  // immediately.
  std::deque<std::chrono::milliseconds> delays;
  // Each fetch's forceRefresh flag in call order, so a start followed by a renewal reads {false,
  // true}.
  std::vector<bool> forced;

 private:
  QCoro::Task<BrowserProxyCredential> fetch(bool forceRefresh) {
    forced.push_back(forceRefresh);
    // Reads the front before popping it, so an empty queue gives a zero wait and is never popped.
    const std::chrono::milliseconds delay = delays.empty() ? 0ms : delays.front();
    if (!delays.empty()) delays.pop_front();
    // The fetch stays pending until the test advances the clock by at least the delay; this is how
    // tests keep a start waiting on its credential.
    if (delay > 0ms) co_await Clock::current().sleep(delay);
    // The expiry is read after the wait, so a delayed credential still lasts the full lifetime
    // from when it arrives.
    co_return BrowserProxyCredential{QString(32, u'a'), Clock::current().now().addSecs(lifetime.count()), 0};
  }
};

// What the task threw, as text; "" when it ended normally.
QString failureOf(QCoro::Task<void> task) {
  // Takes the task by value so the wrapper owns it while runTask drives it to the end. The more
  // specific handlers come first, so each failure keeps its own text form; any other exception
  // gets the "other: " prefix and so can never match an expected failure.
  return runTask([](QCoro::Task<void> task) -> QCoro::Task<QString> {
    try {
      co_await task;
    } catch (const BrowserProxyException& e) {
      co_return e.toString();
    } catch (const PlatformException& e) {
      co_return e.toString();
    } catch (const std::exception& e) {
      co_return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    co_return QString();
  }(std::move(task)));
}

class BrowserProxyTest : public ServicesTest {
 protected:
  // Defaults for every test: start reports port 8080 and stop succeeds. Table cases answer again
  // to override them.
  void SetUp() override {
    ServicesTest::SetUp();
    host.answer(kVpn, "browserProxyStart", MethodSuccess{8080});
    host.answer(kVpn, "browserProxyStop", MethodSuccess{});
  }

  // Each call builds a fresh platform over the same credentials and fake web view, so host call
  // counts and the web view's records add up across loop cases; tests compare against snapshots.
  std::unique_ptr<BrowserProxyPlatform> makePlatform() {
    return std::make_unique<BrowserProxyPlatform>(credentials.source(), webView);
  }
  std::size_t hostStarts() const { return host.callsOf("browserProxyStart").size(); }
  std::size_t hostStops() const { return host.callsOf("browserProxyStop").size(); }

  FakeCredentials credentials;
  std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
};

TEST_F(BrowserProxyTest, StartsTheHostsProxyAndPointsTheWebViewAtIt) {
  // With the override set, the start is expected to send "quic" as vlessCarrier.
  AppState::instance().vlessCarrierOverride = VlessCarrierOverride::forceQuic;
  auto platform = makePlatform();
  EXPECT_TRUE(runTask(platform->isSupported()));
  ASSERT_EQ(failureOf(platform->start()), "");

  ASSERT_EQ(hostStarts(), 1u);
  const EncodableValue sent = host.callsOf("browserProxyStart")[0].arguments;
  EXPECT_EQ(member(sent, "uuidHex"), EncodableValue(std::string(32, 'a')));
  EXPECT_EQ(member(sent, "serverGroups"), EncodableValue("[]"));
  EXPECT_EQ(member(sent, "vlessCarrier"), EncodableValue("quic"));
  EXPECT_EQ(webView->proxies, QStringList{QStringLiteral("http://127.0.0.1:8080")});
  EXPECT_TRUE(platform->isRunning());
  EXPECT_FALSE(platform->needsRestart());
  EXPECT_EQ(platform->port(), 8080);
  // Exactly one credential fetch, and it was not forced.
  EXPECT_EQ(credentials.forced, std::vector<bool>{false});
  EXPECT_TRUE(logged(QStringLiteral(
      "BrowserProxyPlatform [browser_proxy] starting native proxy, uuidHex_len=32 forceRefresh=false")));
  EXPECT_TRUE(logged(QStringLiteral("BrowserProxyPlatform [browser_proxy] native proxy started, port=8080")));
  EXPECT_TRUE(logged(QStringLiteral("BrowserProxyPlatform [browser_proxy] WebView proxy set to http://127.0.0.1:8080")));

  // Running and nothing to restart: a start asks nobody.
  ASSERT_EQ(failureOf(platform->start()), "");
  // The second start reached neither the host nor the credential source.
  EXPECT_EQ(hostStarts(), 1u);
  EXPECT_EQ(credentials.forced.size(), 1u);
}

TEST_F(BrowserProxyTest, ConcurrentStartsShareOne) {
  // A one-second delay keeps the first start waiting on its credential while the second start is
  // made.
  credentials.delays = {1000ms};
  auto platform = makePlatform();
  QCoro::Task<void> first = platform->start();
  QCoro::Task<void> second = platform->start();
  // Releases the single pending fetch, so both tasks can finish.
  clock.advance(1000ms);
  EXPECT_EQ(failureOf(std::move(first)), "");
  EXPECT_EQ(failureOf(std::move(second)), "");
  // The second start joined the first, so the host proxy started only once.
  EXPECT_EQ(hostStarts(), 1u);
  EXPECT_EQ(credentials.forced.size(), 1u);
}

TEST_F(BrowserProxyTest, IsUnsupportedOnThisPlatformWithoutAskingForACredential) {
  bool asked = false;
  // Built without the fake web view adapter; the test expects the platform to be unsupported and
  // never to call this credential callback.
  BrowserProxyPlatform platform([&asked](bool) -> QCoro::Task<BrowserProxyCredential> {
    asked = true;
    co_return BrowserProxyCredential{};
  });
  EXPECT_FALSE(runTask(platform.isSupported()));
  EXPECT_EQ(failureOf(platform.start()), "BrowserProxyException: unsupported");
  EXPECT_EQ(failureOf(platform.recoverAfterResume()), "BrowserProxyException: unsupported");
  EXPECT_FALSE(asked);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_FALSE(platform.isRunning());
}

TEST_F(BrowserProxyTest, FailsToStartWithoutAUsablePort) {
  struct Case {
    const char* name;
    MethodResponse answer;
    QString failure;
  };
  const QString startFailed = QStringLiteral("BrowserProxyException: start_failed");
  // Only a positive integer port counts. A missing value, 0, -1, the text "8080" and the double
  // 8080.0 all end as start_failed, as does a host without the method. The host's own error passes
  // through unchanged as a PlatformException.
  const Case cases[] = {
      {"no answer", MethodSuccess{}, startFailed},
      {"port 0", MethodSuccess{0}, startFailed},
      {"negative port", MethodSuccess{-1}, startFailed},
      {"a text", MethodSuccess{"8080"}, startFailed},
      {"a fraction", MethodSuccess{8080.0}, startFailed},
      {"no such method on the host", MethodNotImplemented{}, startFailed},
      {"the host's error", MethodError{"proxy_failed", "no listener", {}},
       QStringLiteral("PlatformException(proxy_failed, no listener)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answering again before making the platform means this case's start sees this answer.
    host.answer(kVpn, "browserProxyStart", c.answer);
    auto platform = makePlatform();
    EXPECT_EQ(failureOf(platform->start()), c.failure);
    EXPECT_FALSE(platform->isRunning());
    EXPECT_EQ(platform->port(), std::nullopt);
    // The web view is shared, so this also shows that no earlier case set a proxy.
    EXPECT_TRUE(webView->proxies.isEmpty());
    // The failed start is not kept as the one in flight: the next one tries anew.
    const std::size_t before = hostStarts();
    EXPECT_EQ(failureOf(platform->start()), c.failure);
    EXPECT_EQ(hostStarts(), before + 1);
  }
  // The "started" line is logged for an answer without a usable port, shown as null, even though
  // that start then fails.
  EXPECT_TRUE(logged(QStringLiteral("BrowserProxyPlatform [browser_proxy] native proxy started, port=null")));
}

TEST_F(BrowserProxyTest, AWebViewThatRefusesTheProxyStopsTheHostsProxy) {
  webView->refuse = true;
  auto platform = makePlatform();
  EXPECT_EQ(failureOf(platform->start()), "BrowserProxyException: webview_proxy_failed");
  EXPECT_EQ(hostStarts(), 1u);
  // The host proxy that did start is stopped again once the web view refused it.
  EXPECT_EQ(hostStops(), 1u);
  EXPECT_FALSE(platform->isRunning());
  EXPECT_EQ(platform->port(), std::nullopt);
  EXPECT_TRUE(logged(QStringLiteral(
      "BrowserProxyPlatform [browser_proxy] WebView proxy setup failed: the web view refused the proxy")));
}

TEST_F(BrowserProxyTest, AStopDuringTheStartLeavesNoProxy) {
  // Stopped while the credential is on its way: the host is never asked.
  {
    // A 10 s credential delay keeps the start waiting, so the stop comes before the host is asked.
    credentials.delays = {10s};
    auto platform = makePlatform();
    QCoro::Task<void> starting = platform->start();
    ASSERT_EQ(failureOf(platform->stop()), "");
    clock.advance(10s);
    // The overtaken start ends without an error instead of failing.
    EXPECT_EQ(failureOf(std::move(starting)), "");
    EXPECT_EQ(hostStarts(), 0u);
    EXPECT_TRUE(webView->proxies.isEmpty());
    EXPECT_FALSE(platform->isRunning());
  }
  // Stopped while the host starts its proxy: the start stops it again.
  {
    // Holds back the host's answer to browserProxyStart until release, so the stop lands while the
    // host is starting.
    host.hold(kVpn, "browserProxyStart");
    auto platform = makePlatform();
    QCoro::Task<void> starting = platform->start();
    // Lets the start run forward to its host call.
    engine::test::drainEvents();
    ASSERT_EQ(hostStarts(), 1u);
    ASSERT_EQ(failureOf(platform->stop()), "");
    // Taken after the stop, so the next check counts only the stop issued by the start once the
    // host answers.
    const std::size_t stopsBefore = hostStops();
    host.release(kVpn, "browserProxyStart");
    EXPECT_EQ(failureOf(std::move(starting)), "");
    EXPECT_EQ(hostStops(), stopsBefore + 1);
    EXPECT_TRUE(webView->proxies.isEmpty());
    EXPECT_FALSE(platform->isRunning());
    EXPECT_EQ(platform->port(), std::nullopt);
  }
}

TEST_F(BrowserProxyTest, AStartBeforeAStopGivesUpEvenWhenAnotherStartFollows) {
  // The first start's credential waits 10 s and the second start's arrives at once.
  credentials.delays = {10s, 0ms};
  auto platform = makePlatform();
  QCoro::Task<void> older = platform->start();
  ASSERT_EQ(failureOf(platform->stop()), "");
  // The newer start finishes at once and starts the host proxy a single time.
  ASSERT_EQ(failureOf(platform->start()), "");
  ASSERT_EQ(hostStarts(), 1u);

  clock.advance(10s);  // the older start's credential arrives
  EXPECT_EQ(failureOf(std::move(older)), "");
  engine::test::drainEvents();
  // The older start neither starts a second host proxy nor tears down the newer one.
  EXPECT_EQ(hostStarts(), 1u);
  EXPECT_EQ(webView->proxies.size(), 1);
  EXPECT_TRUE(platform->isRunning());
}

TEST_F(BrowserProxyTest, RenewsWithAFreshCredentialAMinuteBeforeExpiryOrInFiveSecondsWhenLate) {
  struct Case {
    std::chrono::seconds lifetime;
    std::chrono::milliseconds renewalAfter;
  };
  // The renewal is due one minute before expiry, but never sooner than 5 s after the start: 3600 s
  // gives 3540 s and 62 s gives 2 s, while 60 s and 30 s would be due at or before the start and
  // fall back to 5 s.
  const Case cases[] = {{3600s, 3540s}, {62s, 2s}, {60s, 5s}, {30s, 5s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifetime.count());
    credentials.lifetime = c.lifetime;
    // The credentials are shared between cases, so the flags are cleared; host calls are not,
    // hence the snapshot.
    credentials.forced.clear();
    auto platform = makePlatform();
    ASSERT_EQ(failureOf(platform->start()), "");
    const std::size_t started = hostStarts();

    // One millisecond short of the due time nothing happens; the final millisecond triggers
    // exactly one restart.
    clock.advance(c.renewalAfter - 1ms);
    engine::test::drainEvents();
    EXPECT_EQ(hostStarts(), started);
    clock.advance(1ms);
    engine::test::drainEvents();
    EXPECT_EQ(hostStarts(), started + 1);
    // The renewal asks for a forced refresh, unlike the first start.
    EXPECT_EQ(credentials.forced, (std::vector<bool>{false, true}));
    EXPECT_TRUE(platform->isRunning());

    ASSERT_EQ(failureOf(platform->stop()), "");
    // The stop also cancels the renewal timer.
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
}

TEST_F(BrowserProxyTest, AFailedRenewalIsOnlyLogged) {
  auto platform = makePlatform();
  ASSERT_EQ(failureOf(platform->start()), "");
  // Every later start gets no port, so the renewal's start fails.
  host.answer(kVpn, "browserProxyStart", MethodSuccess{});
  // The default 3600 s lifetime less one minute.
  clock.advance(3540s);
  engine::test::drainEvents();
  EXPECT_EQ(hostStarts(), 2u);
  // The renewal failure is logged with the exception's text.
  EXPECT_TRUE(logged(QStringLiteral("[browser_proxy] renewal failed: BrowserProxyException: start_failed")));
}

TEST_F(BrowserProxyTest, ResumeRestartsAProxyThatWentToTheBackground) {
  auto platform = makePlatform();
  // Backgrounding while not running marks nothing for restart.
  platform->markBackgrounded();
  EXPECT_FALSE(platform->needsRestart());

  ASSERT_EQ(failureOf(platform->start()), "");
  platform->markBackgrounded();
  EXPECT_TRUE(platform->needsRestart());
  // The restarted host proxy reports a new port, which the platform and the web view should take
  // up.
  host.answer(kVpn, "browserProxyStart", MethodSuccess{8081});
  ASSERT_EQ(failureOf(platform->recoverAfterResume()), "");
  EXPECT_EQ(hostStarts(), 2u);
  // Recovering after resume fetches without forcing a refresh.
  EXPECT_EQ(credentials.forced, (std::vector<bool>{false, false}));
  EXPECT_FALSE(platform->needsRestart());
  EXPECT_EQ(platform->port(), 8081);
  EXPECT_EQ(webView->proxies.last(), QStringLiteral("http://127.0.0.1:8081"));
}

TEST_F(BrowserProxyTest, StopClearsTheWebViewThenTheHostsProxy) {
  struct Case {
    const char* name;
    MethodResponse stopAnswer;
    QString failure;
  };
  // A host without the stop method counts as stopped. The host's error is returned, yet the local
  // state is still cleared.
  const Case cases[] = {
      {"stopped", MethodSuccess{}, ""},
      {"no such method on the host", MethodNotImplemented{}, ""},
      {"the host's error", MethodError{"stop_failed", "busy", {}}, QStringLiteral("PlatformException(stop_failed, busy)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.answer(kVpn, "browserProxyStop", c.stopAnswer);
    auto platform = makePlatform();
    ASSERT_EQ(failureOf(platform->start()), "");
    const int clearsBefore = webView->clears;
    const std::size_t stopsBefore = hostStops();
    EXPECT_EQ(failureOf(platform->stop()), c.failure);
    // In every case the web view is cleared once and the host is asked once, even when the host
    // then fails.
    EXPECT_EQ(webView->clears, clearsBefore + 1);
    EXPECT_EQ(hostStops(), stopsBefore + 1);
    EXPECT_FALSE(platform->isRunning());
    EXPECT_EQ(platform->port(), std::nullopt);
    // No renewal timer outlives a stop, even a stop that failed.
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Nothing left to stop: nobody is asked.
    EXPECT_EQ(failureOf(platform->stop()), "");
    // The second stop asks neither the host nor the web view.
    EXPECT_EQ(hostStops(), stopsBefore + 1);
    EXPECT_EQ(webView->clears, clearsBefore + 1);
  }
}

}  // namespace
}  // namespace quenvex::app::test
