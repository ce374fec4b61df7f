// The API request bridge over a scripted core, called through the real
// messenger: what reaches the core for each reading of the arguments, which
// core outcomes are answers and which are failures, one context per request
// and every call answered once, on the main thread, from a worker's result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "engine/host_messenger.h"
#include "engine/method_call_handler.h"
#include "engine/method_channel.h"
#include "qt_test_support.h"
#include "scripted_core.h"
#include "shell/active_user_id.h"
#include "shell/api_request_bridge.h"

namespace quenvex::shell {
namespace {

using engine::ByteList;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodResponse;
using engine::MethodSuccess;
using engine::test::onMainThread;
using engine::test::runTask;

constexpr const char* kChannel = "test/api";
// The two ids differ, so each recorded request shows which id the bridge sent.
constexpr const char* kDefaultUser = "00112233445566778899aabbccddeeff";
constexpr const char* kActiveUser = "ffeeddccbbaa99887766554433221100";

// Awaits a single call and records whether the coroutine resumed on the main thread, which is
// where every answer must arrive.
QCoro::Task<std::pair<MethodResponse, bool>> invokeOnce(const engine::MethodChannel& channel, std::string method,
                                                        EncodableValue arguments) {
  auto response = co_await channel.invokeMethod(std::move(method), std::move(arguments));
  co_return std::pair{std::move(response), onMainThread()};
}

// A scripted core sits behind a real bridge. The bridge is the messenger's handler for httpRequest
// and quicRequest, and it is called through a real channel.
class ApiRequestBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The active user id is process-wide, so it is cleared before and after each test to keep the
    // tests independent.
    set_active_uuid_hex(std::nullopt);
    engine::setMethodCallHandler(messenger_, kChannel, [this](const engine::MethodCall& call, engine::MethodReply reply) {
      if (call.method == "httpRequest") {
        bridge_.httpRequest(call.arguments, std::move(reply));
      } else if (call.method == "quicRequest") {
        bridge_.quicRequest(call.arguments, std::move(reply));
      } else {
        reply.notImplemented();
      }
    });
  }
  void TearDown() override { set_active_uuid_hex(std::nullopt); }

  // Runs the call to completion and fails the test if the answer did not arrive on the main
  // thread.
  MethodResponse call(const char* method, const EncodableValue& arguments) {
    auto [response, answeredOnMain] = runTask(invokeOnce(channel_, method, arguments));
    EXPECT_TRUE(answeredOnMain);
    return response;
  }

  // The one request the core saw.
  test::ScriptedCore::Request onlyRequest() const {
    // On any count other than one, the test fails and an empty Request is returned, so the
    // caller's checks still run without indexing an empty list.
    const auto requests = core_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? test::ScriptedCore::Request{} : requests.front();
  }

  // core_ is declared before bridge_ because the bridge is built from core_.api(), and members
  // initialise in declaration order. messenger_ precedes channel_ for the same reason.
  test::ScriptedCore core_;
  ApiRequestBridge bridge_{core_.api(), kDefaultUser};
  engine::HostMessenger messenger_;
  engine::MethodChannel channel_{messenger_, kChannel};
};

// Starts from the required arguments and lets extra replace or add keys. For example, extra
// {method: GET} keeps the path and groups but sends GET.
EncodableMap httpArguments(EncodableMap extra = {}) {
  EncodableMap arguments{{"method", "POST"}, {"path", "/v1/login"}, {"serverGroups", "[groups]"}};
  for (auto& [key, value] : extra) arguments[key] = value;
  return arguments;
}

TEST_F(ApiRequestBridgeTest, HttpArgumentsReachTheCoreAsRead) {
  struct Case {
    const char* name;
    EncodableMap extra;
    std::string headerLines;
    std::string carrier;
    ByteList body;
  };
  // Malformed optional arguments are not refused. Headers that are not a map, or that hold a
  // non-text value, become empty header lines. A carrier that is not text falls back to http2. A
  // body given as a list instead of bytes is sent empty.
  const Case cases[] = {
      {"nothing optional", {}, "", "http2", {}},
      {"empty headers", {{"headers", EncodableMap{}}}, "", "http2", {}},
      {"two headers, one CR LF between",
       {{"headers", EncodableMap{{"Accept", "application/json"}, {"X-Trace", "a b"}}}},
       "Accept: application/json\r\nX-Trace: a b",
       "http2",
       {}},
      {"one header value not text", {{"headers", EncodableMap{{"Accept", "x"}, {"X-Count", 3}}}}, "", "http2", {}},
      {"headers not a map", {{"headers", EncodableList{"Accept: x"}}}, "", "http2", {}},
      {"carrier quic", {{"vlessCarrier", "quic"}}, "", "quic", {}},
      {"carrier not text", {{"vlessCarrier", 1}}, "", "http2", {}},
      {"body as bytes", {{"body", ByteList{'{', '}', 0}}}, "", "http2", {'{', '}', 0}},
      {"body as a list of integers", {{"body", EncodableList{1, 2}}}, "", "http2", {}},
  };
  // The count lets each case check that exactly one more request reached the core.
  int seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects the same success bytes, returned as the core gave them: the two-byte
    // status 0x00C8 (200) followed by "ok".
    EXPECT_EQ(call("httpRequest", httpArguments(c.extra)), MethodResponse(MethodSuccess{ByteList{0x00, 0xC8, 'o', 'k'}}));
    const auto requests = core_.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(++seen));
    const auto& request = requests.back();
    EXPECT_FALSE(request.quic);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/login");
    EXPECT_EQ(request.serverGroups, "[groups]");
    // Header lines reach the core as an empty string, never null, even when no headers are given.
    EXPECT_FALSE(request.headerLinesNull);
    EXPECT_EQ(request.headerLines, c.headerLines);
    EXPECT_EQ(request.carrier, c.carrier);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.forceQuic, 0);
    // The core is called off the test thread, on a worker.
    EXPECT_NE(request.worker, std::this_thread::get_id());
  }
  // Every reply buffer was handed back, one per case.
  EXPECT_EQ(core_.buffersReturned(), seen);
}

// The active id applies to both request methods, and only while it is set. Clearing it restores
// the bridge's default.
TEST_F(ApiRequestBridgeTest, TheActiveUserIdWinsOverTheDefault) {
  call("httpRequest", httpArguments());
  set_active_uuid_hex(kActiveUser);
  call("quicRequest", httpArguments());
  set_active_uuid_hex(std::nullopt);
  call("httpRequest", httpArguments());
  const auto requests = core_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].userIdHex, kDefaultUser);
  EXPECT_EQ(requests[1].userIdHex, kActiveUser);
  EXPECT_EQ(requests[2].userIdHex, kDefaultUser);
}

// quicRequest ignores vlessCarrier and method, and serverGroups is absent here. The core sees the
// http2 carrier, an empty method and empty groups.
TEST_F(ApiRequestBridgeTest, QuicRequestAlwaysUsesTheHttp2CarrierAndNoMethod) {
  const EncodableMap arguments{{"path", "/q"}, {"body", ByteList{9}}, {"vlessCarrier", "quic"}, {"method", "PUT"}};
  EXPECT_EQ(call("quicRequest", arguments), MethodResponse(MethodSuccess{ByteList{0x00, 0xC8, 'o', 'k'}}));
  const auto request = onlyRequest();
  EXPECT_TRUE(request.quic);
  EXPECT_EQ(request.carrier, "http2");
  EXPECT_EQ(request.path, "/q");
  EXPECT_EQ(request.body, ByteList{9});
  EXPECT_EQ(request.serverGroups, "");
  EXPECT_TRUE(request.method.empty());
}

TEST_F(ApiRequestBridgeTest, MissingRequiredArgumentsAreAnsweredAtOnceWithoutTheCore) {
  const MethodResponse httpBadArgs = MethodError{"bad_args", "missing method or path", {}};
  const MethodResponse quicBadArgs = MethodError{"bad_args", "missing path", {}};
  struct Case {
    const char* name;
    const char* method;
    EncodableValue arguments;
    const MethodResponse& expected;
  };
  // httpRequest needs method and path as text, while quicRequest needs only path. Any other shape,
  // including non-map arguments, is refused before a context is created.
  const Case cases[] = {
      {"no arguments", "httpRequest", {}, httpBadArgs},
      {"a list", "httpRequest", EncodableList{"GET", "/"}, httpBadArgs},
      {"path missing", "httpRequest", EncodableMap{{"method", "GET"}}, httpBadArgs},
      {"method missing", "httpRequest", EncodableMap{{"path", "/"}}, httpBadArgs},
      {"method a number", "httpRequest", EncodableMap{{"method", 1}, {"path", "/"}}, httpBadArgs},
      {"quic without path", "quicRequest", EncodableMap{{"method", "GET"}}, quicBadArgs},
      {"quic path as bytes", "quicRequest", EncodableMap{{"path", ByteList{'/'}}}, quicBadArgs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.method, c.arguments), c.expected);
  }
  // No refused call created a context.
  EXPECT_EQ(core_.contextsCreated(), 0);
}

TEST_F(ApiRequestBridgeTest, OnlyResultZeroWithAtLeastTheStatusIsAnAnswer) {
  const MethodResponse httpFailed = MethodError{"quenvex_api_failed", "HTTP request failed", {}};
  const MethodResponse quicFailed = MethodError{"quenvex_api_failed", "QUIC request failed", {}};
  struct Case {
    const char* name;
    std::int32_t result;
    std::optional<ByteList> reply;
    bool refuseContext;
    MethodResponse http;
    MethodResponse quic;
  };
  // Only one outcome succeeds: result QUENVEX_OK with a reply of at least the two status bytes. A
  // shorter or null reply, any non-zero result (positive included) or a refused context fails with
  // a fixed message for each request method.
  const Case cases[] = {
      {"status only", QUENVEX_OK, ByteList{0x00, 0xCC}, false, MethodSuccess{ByteList{0x00, 0xCC}},
       MethodSuccess{ByteList{0x00, 0xCC}}},
      {"one byte", QUENVEX_OK, ByteList{0x01}, false, httpFailed, quicFailed},
      {"empty", QUENVEX_OK, ByteList{}, false, httpFailed, quicFailed},
      {"null pointer", QUENVEX_OK, std::nullopt, false, httpFailed, quicFailed},
      {"request failed", QUENVEX_ERR_REQUEST_FAILED, ByteList{0x00, 0xC8}, false, httpFailed, quicFailed},
      {"timed out", QUENVEX_ERR_TIMED_OUT, ByteList{0x00, 0xC8}, false, httpFailed, quicFailed},
      {"a positive code", 3, ByteList{0x00, 0xC8}, false, httpFailed, quicFailed},
      {"no context", QUENVEX_OK, ByteList{0x00, 0xC8}, true, httpFailed, quicFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is set per case, and both request methods run against it.
    core_.result = c.result;
    core_.reply = c.reply;
    core_.refuseContext = c.refuseContext;
    EXPECT_EQ(call("httpRequest", httpArguments()), c.http);
    EXPECT_EQ(call("quicRequest", httpArguments()), c.quic);
  }
  // Every buffer the core gave out came back with its length; a refused
  // context got no request call and no free.
  EXPECT_EQ(core_.buffersReturned(), core_.buffersGiven());
  // Each case sends two requests, but the refused-context case reaches no request call, which
  // gives 2 × (8 − 1) = 14.
  EXPECT_EQ(core_.requests().size(), 2u * (std::size(cases) - 1));
  // Context creation is counted on every attempt, refused ones included, which gives 2 × 8 = 16.
  EXPECT_EQ(core_.contextsCreated(), 2 * static_cast<int>(std::size(cases)));
}

// Standard output, redirected to a file for the life of the object.
class CapturedStdout {
 public:
  // The original descriptor is duplicated so it can be put back. stdout is flushed first so that
  // earlier buffered output stays out of the capture.
  CapturedStdout() : file_(std::tmpfile()), saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(fileno(file_), STDOUT_FILENO);
  }
  ~CapturedStdout() {
    restore();
    std::fclose(file_);
  }
  // Restores stdout first, which flushes the captured output into the file, then reads the file
  // from the start in 512-byte chunks.
  std::string take() {
    restore();
    std::string text;
    std::rewind(file_);
    char chunk[512];
    while (const auto n = std::fread(chunk, 1, sizeof chunk, file_)) text.append(chunk, n);
    return text;
  }

 private:
  // saved_ becomes -1 after the first restore, so the destructor's call after take() does nothing.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

TEST_F(ApiRequestBridgeTest, QuicRequestWritesItsFourLines) {
  struct Case {
    const char* name;
    std::int32_t result;
    std::optional<ByteList> reply;
    const char* lines;
  };
  // These are regexes, so the brackets are escaped, and elapsed times are seconds with two
  // decimals. body=3B is the three-byte body. A null reply logs envelopeLen=0 and data=nil, and
  // the failure code prints as rc=-4.
  const Case cases[] = {
      {"answer", QUENVEX_OK, ByteList{0x00, 0xC8, 'x'},
       "\\[quenvex\\] \\[quicRequest\\] start: path=/v1/q body=3B\n"
       "\\[quenvex\\] \\[quicRequest\\] calling FFI: path=/v1/q\n"
       "\\[quenvex\\] \\[quicRequest\\] FFI returned: path=/v1/q rc=0 envelopeLen=3 elapsed=\\d+\\.\\d\\ds\n"
       "\\[quenvex\\] \\[quicRequest\\] complete: path=/v1/q data=3B elapsed=\\d+\\.\\d\\ds\n"},
      {"failure", QUENVEX_ERR_REQUEST_FAILED, std::nullopt,
       "\\[quenvex\\] \\[quicRequest\\] start: path=/v1/q body=3B\n"
       "\\[quenvex\\] \\[quicRequest\\] calling FFI: path=/v1/q\n"
       "\\[quenvex\\] \\[quicRequest\\] FFI returned: path=/v1/q rc=-4 envelopeLen=0 elapsed=\\d+\\.\\d\\ds\n"
       "\\[quenvex\\] \\[quicRequest\\] complete: path=/v1/q data=nil elapsed=\\d+\\.\\d\\ds\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core_.result = c.result;
    core_.reply = c.reply;
    // Each case gets its own capture, which take() ends before the next iteration.
    CapturedStdout output;
    call("quicRequest", EncodableMap{{"path", "/v1/q"}, {"body", ByteList{1, 2, 3}}, {"serverGroups", "[]"}});
    const auto text = output.take();
    // regex_match needs the whole output to be exactly these four lines.
    EXPECT_TRUE(std::regex_match(text, std::regex(c.lines))) << text;
  }
}

// httpRequest logs nothing, whether it succeeds or fails.
TEST_F(ApiRequestBridgeTest, HttpRequestWritesNoLines) {
  CapturedStdout output;
  call("httpRequest", httpArguments());
  core_.result = QUENVEX_ERR_REQUEST_FAILED;
  call("httpRequest", httpArguments());
  EXPECT_EQ(output.take(), "");
}

}  // namespace
}  // namespace quenvex::shell
