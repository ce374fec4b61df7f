// The two reachability probes: the direct page on a scripted client and the
// manual clock, the API through the fake host group by group.
#include "services/reachability_probes.h"

#include <coroutine>

#include <QCoroTimer>

#include "services/direct_https.h"
#include "services/http_client.h"
#include "services/server_groups_service.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using namespace std::chrono_literals;
using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodResponse;
using engine::MethodSuccess;

// A std::string copy of the VPN channel's name, the form that answerWith takes it in.
const std::string kVpn = kVpnChannel;

// One page: an answer, a failure, or silence until the test ends. Answers
// come from the event loop, as a network's would.
class ScriptedPage final : public DirectHttps {
 public:
  // Answer replies with `status` and the body "page". Failure throws as a refused connection.
  // Silent parks the request until releaseHeld.
  enum class Kind { Answer, Failure, Silent };
  Kind kind = Kind::Answer;
  int status = 200;
  QList<QUrl> requested;

  // The URL is recorded first, so a silent page's request is listed too. The time limit is
  // ignored: only the probe's own timer can end a silent page.
  QCoro::Task<HttpsAnswer> get(QUrl url, std::chrono::milliseconds) override {
    requested.append(url);
    if (kind == Kind::Silent) {
      co_await Held{this};
      // A parked request resumes only through releaseHeld, and then it throws, so it never counts
      // as an answer.
      throw DirectHttpsException(QStringLiteral("released at the end of the test"));
    }
    // The zero sleep makes the answer arrive from the event loop rather than inside the call.
    co_await QCoro::sleepFor(0ms);
    if (kind == Kind::Failure) throw DirectHttpsException(QStringLiteral("connection refused"));
    co_return HttpsAnswer{status, "page"};
  }
  QCoro::Task<HttpsAnswer> post(QUrl, HttpHeaders, QByteArray, std::chrono::milliseconds) override {
    throw DirectHttpsException(QStringLiteral("the probe only reads"));
  }

  void releaseHeld() {
    // std::exchange empties the list before any handle resumes, so the loop never walks a vector
    // that a resumed request is appending to.
    for (auto waiting : std::exchange(held_, {})) waiting.resume();
  }

 private:
  // An awaiter that never completes at once and stores the suspended handle in the page.
  struct Held {
    ScriptedPage* page;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { page->held_.push_back(handle); }
    void await_resume() const noexcept {}
  };
  std::vector<std::coroutine_handle<>> held_;
};

std::string groupOf(const EncodableValue& arguments) {
  // Reads the serverGroups text from an httpRequest call's argument map. std::get throws
  // bad_variant_access when the arguments or that entry have another type.
  return std::get<std::string>(std::get<EncodableMap>(arguments).at(EncodableValue("serverGroups")));
}

class ReachabilityTest : public ServicesTest {
 protected:
  void TearDown() override {
    // Requests still parked are released before the base TearDown, so none is left suspended after
    // the test.
    page->releaseHeld();
    ServicesTest::TearDown();
  }

  ConnectivityService directProbe() {
    return ConnectivityService({.https = page, .directProbeUrl = QUrl(QStringLiteral("https://probe.test/")), .groupJsons = {}});
  }

  // Groups are tried in the list's order.
  ConnectivityService backendProbe(QStringList groups) {
    // No direct URL is set. The lambda holds its own copy of the list and returns it each time it
    // is called.
    return ConnectivityService({.https = page, .directProbeUrl = {}, .groupJsons = [groups] { return groups; }});
  }

  std::vector<std::string> groupsAsked() const {
    std::vector<std::string> out;
    for (const RecordedCall& call : host.callsOf("httpRequest")) out.push_back(groupOf(call.arguments));
    return out;
  }

  std::shared_ptr<ScriptedPage> page = std::make_shared<ScriptedPage>();
};

TEST_F(ReachabilityTest, TheDirectPageCountsWhenItAnswersAnything) {
  struct Case {
    const char* name;
    ScriptedPage::Kind kind;
    int status;
    bool reachable;
  };
  const Case cases[] = {
      {"200", ScriptedPage::Kind::Answer, 200, true},
      {"404", ScriptedPage::Kind::Answer, 404, true},
      {"503", ScriptedPage::Kind::Answer, 503, true},
      {"refused", ScriptedPage::Kind::Failure, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->kind = c.kind;
    page->status = c.status;
    ConnectivityService probe = directProbe();
    EXPECT_EQ(runTask(probe.isDirectWebReachable()), c.reachable);
  }
  // Any HTTP status counts as reachable, even 404 or 503; only a thrown failure does not. Once the
  // answer is in, the probe leaves no timer pending.
  EXPECT_EQ(page->requested.last(), QUrl(QStringLiteral("https://probe.test/")));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ReachabilityTest, ASilentPageIsUnreachableAfterEightSeconds) {
  page->kind = ScriptedPage::Kind::Silent;
  ConnectivityService probe = directProbe();
  QCoro::Task<bool> probing = probe.isDirectWebReachable();
  // Draining lets the request start and the probe's timer arm. At 1 ms short of kDirectLimit the
  // probe has still not finished, and the final millisecond makes it answer false.
  engine::test::drainEvents();
  clock.advance(ConnectivityService::kDirectLimit - 1ms);
  engine::test::drainEvents();
  EXPECT_FALSE(probing.isReady());
  clock.advance(1ms);
  EXPECT_FALSE(runTask(std::move(probing)));
}

TEST_F(ReachabilityTest, TheBackendAnswersThroughTheFirstGroupThatReachesIt) {
  const QStringList groups{QStringLiteral(R"([{"name":"a"}])"), QStringLiteral(R"([{"name":"b"}])"),
                           QStringLiteral(R"([{"name":"c"}])")};
  const std::string a = groups[0].toStdString(), b = groups[1].toStdString(), last = groups[2].toStdString();
  const MethodResponse transportFailure = MethodError{"quenvex_api_failed", "HTTP request failed", {}};

  struct Case {
    const char* name;
    MethodResponse lastGroupAnswer;
    bool reachable;
  };
  const Case cases[] = {
      {"only the last answers, with a 404", MethodSuccess{envelope(404, "{}")}, true},
      {"the last answers with a malformed envelope", MethodSuccess{ByteList{0x01}}, true},
      {"the last answers null", MethodSuccess{}, false},
      {"no group answers", transportFailure, false},
  };
  // Only the last group's answer varies; the others always fail in transport. A null answer is
  // retried like a failure, which is why its case expects six calls.
  advanceClockToEachTimer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host per case keeps recorded calls and handlers from carrying over. The fixture's
    // host is reinstalled at the end of each iteration.
    FakeHost fresh;
    HostChannels::install(&fresh);
    fresh.answerWith(kVpn, "httpRequest", [&](const EncodableValue& arguments) -> MethodResponse {
      return groupOf(arguments) == last ? c.lastGroupAnswer : transportFailure;
    });
    ConnectivityService probe = backendProbe(groups);
    clockSteps.clear();
    EXPECT_EQ(runTask(probe.isBackendReachable()), c.reachable);

    std::vector<std::string> asked;
    for (const RecordedCall& call : fresh.callsOf("httpRequest")) {
      asked.push_back(groupOf(call.arguments));
      EXPECT_EQ(std::get<EncodableMap>(call.arguments).at(EncodableValue("path")),
                EncodableValue(ConnectivityService::kBackendProbePath));
    }
    // Each transport failure is retried once; an answer ends the walk.
    const std::vector<std::string> expected = c.reachable ? std::vector<std::string>{a, a, b, b, last}
                                                          : std::vector<std::string>{a, a, b, b, last, last};
    EXPECT_EQ(asked, expected);
    // Every retry waits 750 ms, no more and no less.
    EXPECT_EQ(clockSteps, std::vector(expected.size() - 3, std::chrono::milliseconds(750)));
    HostChannels::install(&host);
  }
}

TEST_F(ReachabilityTest, WithoutADirectoryTheBackendIsTriedOnceWithAnEmptyList) {
  // With a default config nothing is loaded, yet the probe still makes one request, with "[]" as
  // its group list.
  ServerGroupsService nothingLoaded(ServerGroupsService::Config{});
  ConnectivityService probe({.https = page, .directProbeUrl = {}, .groupJsons = [&nothingLoaded] {
                               return nothingLoaded.individualGroupJsons();
                             }});
  EXPECT_TRUE(runTask(probe.isBackendReachable()));
  EXPECT_EQ(groupsAsked(), std::vector<std::string>{"[]"});
}

}  // namespace
}  // namespace quenvex::app::test
