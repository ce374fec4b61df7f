// The real libApp.so, loaded as the program loads it, calls the host on both
// channels from its side; every answer kind comes back through the C boundary
// and the real messenger, once each, on the main thread.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <optional>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "engine/method_call_handler.h"
#include "main/channel_probe.h"
#include "qt_test_support.h"
#include "recording_push_bridge.h"
#include "shell/main_window.h"
#include "shell/push_channel.h"
#include "shell/vpn_channel.h"

namespace quenvex::shell {
namespace {

using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;

// Every reply the probe delivers for one call, in arrival order, with a parallel main-thread flag;
// call() expects exactly one entry in each vector.
struct ProbeAnswers {
  std::vector<engine::Bytes> replies;
  std::vector<bool> onMainThread;
};

// Reaches this side through the C boundary with the ProbeAnswers pointer as context; it copies
// size bytes into an owned vector, so a zero-length reply still counts as one answer.
void noteAnswer(void* context, const std::uint8_t* reply, std::size_t size, int onMainThread) {
  auto* answers = static_cast<ProbeAnswers*>(context);
  answers->replies.emplace_back(reply, reply + size);
  // The flag crosses as an int; any nonzero value counts as the main thread.
  answers->onMainThread.push_back(onMainThread != 0);
}

class AppLibraryChannels : public testing::Test {
 protected:
  void SetUp() override {
    auto library = engine::AppLibrary::load(engine::appLibraryPath());
    ASSERT_TRUE(library) << library.error().text();
    // Already loaded by the line above: this only finds it.
    void* handle = dlopen(library->path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // The probe is resolved from the same loaded library the engine will own, so each call below
    // starts on the library's side of the channels.
    probe_ = reinterpret_cast<QuenvexChannelProbe>(dlsym(handle, QUENVEX_APP_CHANNEL_PROBE_SYMBOL));
    ASSERT_NE(probe_, nullptr);
    // The library's path was read above, before the library is moved into the engine.
    engine_ = std::make_unique<engine::Engine>(std::move(*library));
    window_ = std::make_unique<MainWindow>(*engine_, bridge_);
  }
  // The window is destroyed before the engine it was built on, the reverse of the order in SetUp.
  void TearDown() override {
    window_.reset();
    engine_.reset();
  }

  // Encodes the arguments, hands them to the probe with noteAnswer, then checks and decodes the
  // single answer; a missing or undecodable answer fails the test and returns an error code that
  // no expected response uses.
  MethodResponse call(const char* channel, const char* method, const EncodableValue& arguments = {}) {
    ProbeAnswers answers;
    const engine::Bytes encoded = engine::encodeValue(arguments);
    EXPECT_EQ(probe_(channel, method, encoded.data(), encoded.size(), &noteAnswer, &answers), 0);
    // The answer comes back through the event loop, so nothing is recorded until queued events
    // run.
    engine::test::drainEvents();
    EXPECT_EQ(answers.replies.size(), 1u) << "answers to one call";
    // Guards the index below when no answer came.
    if (answers.replies.empty()) return MethodError{"no_answer", std::nullopt, {}};
    EXPECT_TRUE(answers.onMainThread[0]);
    auto response = engine::decodeResponse(answers.replies[0]);
    EXPECT_TRUE(response) << response.error().text();
    return response ? *response : MethodError{"undecodable", std::nullopt, {}};
  }

  // Shared with the window; the last test resets only this pointer and the push channel then stops
  // forwarding, so nothing else in the setup keeps the bridge alive.
  std::shared_ptr<test::RecordingPushBridge> bridge_ = std::make_shared<test::RecordingPushBridge>();
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<MainWindow> window_;
  QuenvexChannelProbe probe_ = nullptr;
};

TEST_F(AppLibraryChannels, EveryAnswerKindComesBackOnceOnTheMainThread) {
  struct Case {
    const char* name;
    const char* channel;
    const char* method;
    MethodResponse expected;
  };
  const Case cases[] = {
      {"value through the push bridge", kPushChannelName, "token", MethodSuccess{"0aff"}},
      {"error through the push bridge", kPushChannelName, "permission",
       MethodError{"permission_denied", "notification permission denied", {}}},
      {"push method the bridge lacks", kPushChannelName, "getPushToken", MethodNotImplemented{}},
      {"VPN method the host does not offer", kVpnChannelName, "browserProxyStop", MethodNotImplemented{}},
      {"channel without a handler", "run.vobu.quenvex/nobody", "status", MethodNotImplemented{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.channel, c.method), c.expected);
  }
  // Only the three push cases reach the bridge; getPushToken reaches it and falls through to the
  // real bridge's not-implemented answer.
  EXPECT_EQ(bridge_->calls, (std::vector<std::string>{"token", "permission", "getPushToken"}));
}

TEST_F(AppLibraryChannels, ArgumentsCrossTheBoundaryIntact) {
  // A byte list holding zero and 0xff, an integer and a float list check that each value kind
  // survives encoding, the C boundary and decoding.
  const EncodableValue arguments = engine::EncodableMap{
      {"body", engine::ByteList{0, 1, 0xfe, 0xff}}, {"carrier", 2}, {"weights", engine::Float64List{0.5}}};
  engine::setMethodCallHandler(engine_->messenger(), "test/echo",
                               [](const engine::MethodCall& call, engine::MethodReply reply) {
                                 reply.success(call.arguments);
                               });
  EXPECT_EQ(call("test/echo", "echo", arguments), MethodResponse(MethodSuccess{arguments}));
}

TEST_F(AppLibraryChannels, PushChannelAnswersNotImplementedOnceTheBridgeIsGone) {
  bridge_.reset();
  EXPECT_EQ(call(kPushChannelName, "token"), MethodResponse(MethodNotImplemented{}));
}

}  // namespace
}  // namespace quenvex::shell
