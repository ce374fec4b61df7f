// httpRequest end to end: messenger -> bridge -> the core's C interface ->
// the test node (fixture "test_node") -> nginx, and the answer back as typed
// bytes. QUENVEX_TEST_NODE_ADDR_FILE names the node's address file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/host_messenger.h"
#include "engine/method_call_handler.h"
#include "engine/method_channel.h"
#include "qt_test_support.h"
#include "shell/active_user_id.h"
#include "shell/api_request_bridge.h"
#include "testing/test_run.h"

namespace quenvex::shell {
namespace {

using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodResponse;
using engine::MethodSuccess;
using engine::test::runTask;

constexpr const char* kChannel = "test/api";
constexpr const char* kNodeUser = "0123456789abcdef0123456789abcdef";
constexpr const char* kNodeKey = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0";
// Caps each runTask wait, since the requests travel to a real node.
constexpr std::chrono::seconds kLimit{100};

// Reads the first line of the file named by the environment variable, passed through run_file, and
// wraps it in a one-server group with the fixture key. An unset variable opens an empty path,
// fails the expectation and yields an empty address.
std::string serverGroupsForNode() {
  const char* path = std::getenv("QUENVEX_TEST_NODE_ADDR_FILE");
  std::ifstream file(path ? quenvex_test::run_file(path) : "");
  std::string address;
  std::getline(file, address);
  EXPECT_FALSE(address.empty()) << "no node address in " << (path ? path : "(unset)");
  return R"([{"servers":[{"type":"cdn","server_addr":")" + address +
         R"(","decoy_sni":"node.test","signing_key_hex":")" + kNodeKey + R"("}]}])";
}

// The status comes first as two big-endian bytes, then the body. For example, envelope(204, "") is
// {0x00, 0xCC}.
ByteList envelope(std::uint16_t status, const std::string& body) {
  ByteList bytes{static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status & 0xFF)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Drops the two status bytes. Anything that is not a success carrying at least two bytes gives a
// marker text, so the find() checks on it fail and print it.
std::string bodyOf(const MethodResponse& response) {
  const auto* success = std::get_if<MethodSuccess>(&response);
  const auto* bytes = success ? std::get_if<ByteList>(&success->value) : nullptr;
  if (!bytes || bytes->size() < 2) return "<no envelope>";
  return std::string(bytes->begin() + 2, bytes->end());
}

QCoro::Task<std::vector<MethodResponse>> invokeTogether(const engine::MethodChannel& channel,
                                                        std::vector<EncodableValue> arguments) {
  // Tasks start at once, so every call is on its way before the first answer.
  std::vector<QCoro::Task<MethodResponse>> calls;
  for (auto& one : arguments) calls.push_back(channel.invokeMethod("httpRequest", one));
  std::vector<MethodResponse> answers;
  // Answers are awaited in argument order, so answers[i] belongs to arguments[i].
  for (auto& pending : calls) answers.push_back(co_await std::move(pending));
  co_return answers;
}

// The real core, with the contexts it creates and frees counted.
struct CountingCore {
  std::atomic<int> created{0};
  std::atomic<int> freed{0};
  // Wraps the real newContext and contextFree. It counts only non-null creations and every free,
  // in atomic counters because the bridge calls the core from worker threads.
  CoreApi api() {
    auto core = realCoreApi();
    core.newContext = [this, create = core.newContext](const char* groups, const char* user) {
      auto* context = create(groups, user);
      if (context) ++created;
      return context;
    };
    core.contextFree = [this, release = core.contextFree](quenvex_context* context) {
      ++freed;
      release(context);
    };
    return core;
  }
};

class ApiRequestThroughNode : public testing::Test {
 protected:
  void SetUp() override {
    set_active_uuid_hex(std::nullopt);
    engine::setMethodCallHandler(messenger_, kChannel, [this](const engine::MethodCall& call, engine::MethodReply reply) {
      if (call.method == "httpRequest") {
        bridge_.httpRequest(call.arguments, std::move(reply));
      } else if (call.method == "processEntry") {
        handleHttpRequest(call.arguments, std::move(reply));
      } else {
        reply.notImplemented();
      }
    });
  }
  void TearDown() override { set_active_uuid_hex(std::nullopt); }

  MethodResponse call(const char* method, const EncodableValue& arguments) {
    return runTask(channel_.invokeMethod(method, arguments), kLimit);
  }

  // Read once, when each test's fixture is built.
  const std::string groups_ = serverGroupsForNode();
  CountingCore core_;
  // The node knows one user: here it is the default, as when no tunnel runs.
  ApiRequestBridge bridge_{core_.api(), kNodeUser};
  engine::HostMessenger messenger_;
  engine::MethodChannel channel_{messenger_, kChannel};
};

TEST_F(ApiRequestThroughNode, AnswersAreTheStatusAndBodyAsTypedBytes) {
  struct Case {
    const char* name;
    EncodableMap arguments;
    MethodResponse expected;
  };
  // Each status path answers with its status and the node's body. The QUIC carrier gives the same
  // answer as http2.
  const Case cases[] = {
      {"200 with a body", {{"method", "GET"}, {"path", "/status/200"}}, MethodSuccess{envelope(200, R"({"ok":true})")}},
      {"204, status alone", {{"method", "GET"}, {"path", "/status/204"}}, MethodSuccess{envelope(204, "")}},
      {"200 over the QUIC carrier",
       {{"method", "GET"}, {"path", "/status/200"}, {"vlessCarrier", "quic"}},
       MethodSuccess{envelope(200, R"({"ok":true})")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto arguments = c.arguments;
    arguments[EncodableValue("serverGroups")] = groups_;
    EXPECT_EQ(call("httpRequest", arguments), c.expected);
  }
  // One context is made per request, and each one is freed.
  EXPECT_EQ(core_.created, static_cast<int>(std::size(cases)));
  EXPECT_EQ(core_.freed, core_.created.load());
}

// Four requests are in flight at once. Each echoed body must carry its own trace header,
// lower-cased by the node, which shows that no context or answer is shared.
TEST_F(ApiRequestThroughNode, ConcurrentRequestsEachGetTheirOwnContextAndAnswer) {
  constexpr int kRequests = 4;
  std::vector<EncodableValue> arguments;
  for (int i = 0; i < kRequests; ++i) {
    arguments.push_back(EncodableMap{{"method", "POST"},
                                     {"path", "/echo"},
                                     {"body", ByteList{'{', '}'}},
                                     {"headers", EncodableMap{{"X-Trace", "request-" + std::to_string(i)}}},
                                     {"serverGroups", groups_}});
  }
  const auto answers = runTask(invokeTogether(channel_, arguments), kLimit);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kRequests));
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    const auto body = bodyOf(answers[i]);
    EXPECT_NE(body.find("POST /echo HTTP/1.1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("x-trace=request-" + std::to_string(i) + "\n"), std::string::npos) << body;
  }
  EXPECT_EQ(core_.created, kRequests);
  EXPECT_EQ(core_.freed, kRequests);
}

// Without serverGroups the call fails, and no context is successfully created.
TEST_F(ApiRequestThroughNode, NoServerGroupsIsAFailedRequest) {
  EXPECT_EQ(call("httpRequest", EncodableMap{{"method", "GET"}, {"path", "/status/200"}}),
            MethodResponse(MethodError{"quenvex_api_failed", "HTTP request failed", {}}));
  EXPECT_EQ(core_.created, 0);
}

// The node knows only its own user: with no tunnel running, the built-in
// default is what reaches it, and it is refused.
TEST_F(ApiRequestThroughNode, TheBuiltInDefaultUserIsRefusedByTheNode) {
  // For this test, a bridge whose default is the built-in id replaces the fixture's handler.
  // httpRequest is called on it as a const object.
  const ApiRequestBridge builtIn(realCoreApi(), kBuiltInDefaultUuidHex);
  engine::setMethodCallHandler(messenger_, kChannel, [&](const engine::MethodCall& call, engine::MethodReply reply) {
    builtIn.httpRequest(call.arguments, std::move(reply));
  });
  EXPECT_EQ(call("httpRequest", EncodableMap{{"method", "GET"}, {"path", "/status/200"}, {"serverGroups", groups_}}),
            MethodResponse(MethodError{"quenvex_api_failed", "HTTP request failed", {}}));
  // Setting the active id makes the same bridge send the node's user, and the request then
  // succeeds.
  set_active_uuid_hex(kNodeUser);
  EXPECT_EQ(call("httpRequest", EncodableMap{{"method", "GET"}, {"path", "/status/204"}, {"serverGroups", groups_}}),
            MethodResponse(MethodSuccess{envelope(204, "")}));
}

// processEntry is routed to handleHttpRequest instead of the fixture's bridge. With the node's
// user set as the active id, it answers 204.
TEST_F(ApiRequestThroughNode, TheProcessEntryUsesTheActiveUserId) {
  set_active_uuid_hex(kNodeUser);
  EXPECT_EQ(call("processEntry", EncodableMap{{"method", "GET"}, {"path", "/status/204"}, {"serverGroups", groups_}}),
            MethodResponse(MethodSuccess{envelope(204, "")}));
}

}  // namespace
}  // namespace quenvex::shell
