// Calls through the host messenger: each comes back once, on the main thread,
// as a value, an error or not implemented, and never from inside the call.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/host_messenger.h"
#include "engine/method_call_handler.h"
#include "engine/method_channel.h"
#include "qt_test_support.h"

namespace quenvex::engine {
namespace {

using test::drainEvents;
using test::onMainThread;
using test::runTask;

constexpr const char* kChannel = "test/channel";

// Answers "value" with the arguments, "fail" with an error, "later" from a
// posted completion, "worker" from another thread, "drop" not at all, and
// everything else as not implemented.
void installScriptedHandler(HostMessenger& messenger) {
  setMethodCallHandler(messenger, kChannel, [](const MethodCall& call, MethodReply reply) {
    if (call.method == "value") {
      reply.success(call.arguments);
    } else if (call.method == "fail") {
      reply.error("scripted_failure", "as asked", EncodableMap{{"attempt", 1}});
    } else if (call.method == "later") {
      QTimer::singleShot(0, [reply] { reply.success("answered later"); });
    } else if (call.method == "worker") {
      std::thread([reply] { reply.success("from a worker"); }).detach();
    } else if (call.method == "drop") {
      // The reply goes away unanswered.
    } else {
      reply.notImplemented();
    }
  });
}

QCoro::Task<std::pair<MethodResponse, bool>> invokeAndNoteThread(const MethodChannel& channel, std::string method,
                                                                  EncodableValue arguments) {
  auto response = co_await channel.invokeMethod(std::move(method), std::move(arguments));
  co_return std::pair{std::move(response), onMainThread()};
}

TEST(MethodChannel, EveryKindOfAnswerReachesTheCallerOnTheMainThread) {
  HostMessenger messenger;
  installScriptedHandler(messenger);
  const MethodChannel channel(messenger, kChannel);
  const MethodChannel unhandled(messenger, "test/nobody");

  struct Case {
    const char* name;
    const MethodChannel& channel;
    const char* method;
    EncodableValue arguments;
    MethodResponse expected;
  };
  const EncodableValue arguments = EncodableMap{{"bytes", ByteList{1, 2}}, {"n", 5}};
  const Case cases[] = {
      {"value", channel, "value", arguments, MethodSuccess{arguments}},
      {"error", channel, "fail", {}, MethodError{"scripted_failure", "as asked", EncodableMap{{"attempt", 1}}}},
      {"not implemented", channel, "unknown", {}, MethodNotImplemented{}},
      {"channel without handler", unhandled, "value", arguments, MethodNotImplemented{}},
      {"answer from a posted completion", channel, "later", {}, MethodSuccess{"answered later"}},
      {"answer from a worker thread", channel, "worker", {}, MethodSuccess{"from a worker"}},
      {"reply dropped unanswered", channel, "drop", {}, MethodNotImplemented{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [response, onMain] = runTask(invokeAndNoteThread(c.channel, c.method, c.arguments));
    EXPECT_EQ(response, c.expected);
    EXPECT_TRUE(onMain);
  }
}

TEST(HostMessenger, DeliversThroughTheEventLoopAndAnswersOnce) {
  HostMessenger messenger;
  std::vector<std::string> events;
  messenger.setMessageHandler(kChannel, [&](Bytes, BinaryReply reply) {
    events.push_back("handler");
    reply.answer(encodeSuccessEnvelope(true));
    events.push_back("handler returned");
  });
  messenger.send(kChannel, encodeMethodCall({"any", {}}), [&](Bytes) {
    events.push_back("reply, unanswered " + std::to_string(messenger.unansweredCalls()));
  });
  events.push_back("send returned, unanswered " + std::to_string(messenger.unansweredCalls()));
  drainEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"send returned, unanswered 1", "handler", "handler returned",
                                              "reply, unanswered 0"}));
}

TEST(HostMessenger, UndecodableCallIsAnsweredWithTheCodecError) {
  HostMessenger messenger;
  installScriptedHandler(messenger);
  std::vector<Bytes> replies;
  messenger.send(kChannel, Bytes{0x07, 0x05, 'a'}, [&](Bytes reply) { replies.push_back(std::move(reply)); });
  drainEvents();
  ASSERT_EQ(replies.size(), 1u);
  auto response = decodeResponse(replies[0]);
  ASSERT_TRUE(response);
  auto* error = std::get_if<MethodError>(&*response);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, kCodecErrorCode);
  EXPECT_EQ(error->message, "codec error: size past the end at byte 2");
}

// A messenger on the other side that answers with bytes of its choosing.
class CannedMessenger final : public BinaryMessenger {
 public:
  explicit CannedMessenger(Bytes reply) : reply_(std::move(reply)) {}
  void send(const std::string&, Bytes, BinaryReplyCallback onReply) override {
    QTimer::singleShot(0, [onReply, reply = reply_] { onReply(reply); });
  }

 private:
  Bytes reply_;
};

TEST(MethodChannel, UndecodableReplyBecomesTheCodecError) {
  CannedMessenger messenger(Bytes{0x00, 0x00, 0x00});
  const MethodChannel channel(messenger, kChannel);
  auto response = runTask(channel.invokeMethod("any"));
  auto* error = std::get_if<MethodError>(&response);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, kCodecErrorCode);
  EXPECT_EQ(error->message, "codec error: trailing bytes at byte 2");
}

#ifdef QT_NO_DEBUG
TEST(BinaryReply, SecondAnswerHasNoEffectInReleaseBuilds) {
  HostMessenger messenger;
  messenger.setMessageHandler(kChannel, [](Bytes, BinaryReply reply) {
    reply.answer(encodeSuccessEnvelope(1));
    reply.answer(encodeSuccessEnvelope(2));
  });
  std::vector<Bytes> replies;
  messenger.send(kChannel, {}, [&](Bytes reply) { replies.push_back(std::move(reply)); });
  testing::internal::CaptureStdout();
  drainEvents();
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], encodeSuccessEnvelope(1));
  EXPECT_EQ(log, "[quenvex] [engine] second answer to one call on test/channel: ignored\n");
}
#else
TEST(BinaryReplyDeathTest, SecondAnswerAssertsInDebugBuilds) {
  EXPECT_DEATH(
      {
        BinaryReply reply("test/channel", nullptr, [](Bytes) {});
        reply.answer({});
        reply.answer({});
      },
      "answered twice");
}
#endif

}  // namespace
}  // namespace quenvex::engine
