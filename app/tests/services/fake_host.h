#pragma once
// A host in the test's own process: it answers every method of the "vpn" and
// "push" channels as the real host would, from a script. Each answer may be a
// value, an error or "not implemented", given at once or held until the test
// releases it. Calls are recorded with their decoded arguments.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_codec.h"

namespace quenvex::app::test {

struct RecordedCall {
  std::string channel;
  std::string method;
  engine::EncodableValue arguments;
};

class FakeHost final : public engine::BinaryMessenger {
 public:
  using Answerer = std::function<engine::MethodResponse(const engine::EncodableValue& arguments)>;

  // Answers as the host does when nothing is scripted (tunnel down).
  FakeHost();

  void send(const std::string& channel, engine::Bytes message, engine::BinaryReplyCallback onReply) override;

  // Every later call of `method` gets this answer.
  void answer(const std::string& channel, const std::string& method, engine::MethodResponse response);
  void answerWith(const std::string& channel, const std::string& method, Answerer answerer);
  // The next calls of `method` get these answers in turn, then the standing one.
  void answerOnce(const std::string& channel, const std::string& method, engine::MethodResponse response);
  // Calls of `method` wait, unanswered, until release() or the host goes.
  void hold(const std::string& channel, const std::string& method, bool held = true);
  void release(const std::string& channel, const std::string& method);
  // Answers every held call, of any method, as its standing answer says.
  void releaseAll();

  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<RecordedCall> callsOf(const std::string& method) const;

 private:
  struct Held {
    std::string channel;
    std::string method;
    engine::EncodableValue arguments;
    engine::BinaryReplyCallback reply;
  };
  engine::MethodResponse respond(const std::string& channel, const std::string& method,
                                 const engine::EncodableValue& arguments);
  static void replyLater(engine::BinaryReplyCallback reply, engine::Bytes bytes);

  std::map<std::pair<std::string, std::string>, Answerer> standing_;
  std::map<std::pair<std::string, std::string>, std::deque<engine::MethodResponse>> once_;
  std::map<std::pair<std::string, std::string>, bool> holding_;
  std::vector<Held> held_;
  std::vector<RecordedCall> calls_;
};

// The bytes of an API envelope: status, big-endian, then the body.
engine::ByteList envelope(int status, const std::string& body);

}  // namespace quenvex::app::test
