/*
 * Stands in for the host side of the binary messenger. send decodes each call, records it, and
 * then either parks it while its channel and method are held or answers it through respond.
 * respond takes the next one-shot answer queued for that pair, then the standing answerer, then
 * not-implemented. Answers go out through a queued invocation on the application object, so no
 * caller gets its reply inside send. release and releaseAll answer parked calls the same way, with
 * whatever answer is scripted at release time.
 */
#include "fake_host.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quenvex::app::test {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;

namespace {

// Gives every figure of the metrics method at zero.
MethodResponse zeroMetrics() {
  EncodableMap metrics;
  for (const char* key : {"uploadBytesPerSecond", "downloadBytesPerSecond", "uploadAvgBytesPerSecond10s",
                          "downloadAvgBytesPerSecond10s", "totalUploadBytes", "totalDownloadBytes", "totalBytes",
                          "latestLatencyMs", "avgLatencyMs10s"}) {
    metrics.emplace(key, 0);
  }
  return MethodSuccess{metrics};
}

}  // namespace

engine::ByteList envelope(int status, const std::string& body) {
  // Two header bytes hold the status, high byte first; for example 500 gives 0x01 then 0xF4. The
  // body's bytes follow unchanged.
  engine::ByteList bytes{static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status & 0xff)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

FakeHost::FakeHost() {
  const std::string vpn = "run.vobu.quenvex/vpn";
  const std::string push = "run.vobu.quenvex/push";
  answer(vpn, "status", MethodSuccess{"disconnected"});
  // A toggle the host refuses (no user id) answers the state it stays in.
  answer(vpn, "toggle", MethodSuccess{"disconnected"});
  answer(vpn, "metrics", zeroMetrics());
  answer(vpn, "currentServerGroupIndex", MethodSuccess{});
  // The default httpRequest answer returns bad_args unless the arguments are a map with method and
  // path, and otherwise a 200 envelope with an empty JSON object.
  answerWith(vpn, "httpRequest", [](const EncodableValue& arguments) -> MethodResponse {
    const auto* map = std::get_if<EncodableMap>(&arguments);
    if (!map || !map->contains("method") || !map->contains("path")) {
      return MethodError{"bad_args", "missing method or path", {}};
    }
    return MethodSuccess{envelope(200, "{}")};
  });
  answer(vpn, "quicRequest", MethodSuccess{envelope(200, "{}")});
  // No remote-push service on this platform: a token request is unsupported.
  answer(push, "requestPushToken",
         MethodError{"unsupported", "remote notifications are not available on this system", {}});
  answer(push, "notificationPermissionStatus", MethodSuccess{"unsupported"});
  answer(push, "requestNotificationPermission", MethodSuccess{false});
  answer(push, "disablePushNotifications", MethodSuccess{});
}

void FakeHost::answer(const std::string& channel, const std::string& method, MethodResponse response) {
  // The response is captured by value, so the same answer is returned on every later call.
  standing_[{channel, method}] = [response](const EncodableValue&) { return response; };
}

void FakeHost::answerWith(const std::string& channel, const std::string& method, Answerer answerer) {
  standing_[{channel, method}] = std::move(answerer);
}

void FakeHost::answerOnce(const std::string& channel, const std::string& method, MethodResponse response) {
  once_[{channel, method}].push_back(std::move(response));
}

// Holding affects only calls that arrive afterwards; calls already answered are not recalled.
void FakeHost::hold(const std::string& channel, const std::string& method, bool held) {
  holding_[{channel, method}] = held;
}

void FakeHost::release(const std::string& channel, const std::string& method) {
  // The hold is cleared first, then matching parked calls are answered in arrival order and the
  // others are kept. respond runs now, so an answer scripted after the hold is the one sent.
  holding_[{channel, method}] = false;
  std::vector<Held> keep;
  for (Held& call : held_) {
    if (call.channel == channel && call.method == method) {
      replyLater(std::move(call.reply), engine::encodeResponse(respond(channel, method, call.arguments)));
    } else {
      keep.push_back(std::move(call));
    }
  }
  held_ = std::move(keep);
}

void FakeHost::releaseAll() {
  holding_.clear();
  // The parked calls are moved out before any reply is queued, so held_ starts empty again.
  std::vector<Held> held = std::move(held_);
  held_.clear();
  for (Held& call : held) {
    replyLater(std::move(call.reply), engine::encodeResponse(respond(call.channel, call.method, call.arguments)));
  }
}

std::vector<RecordedCall> FakeHost::callsOf(const std::string& method) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

MethodResponse FakeHost::respond(const std::string& channel, const std::string& method,
                                 const EncodableValue& arguments) {
  // operator[] creates an empty queue for an unscripted pair, which then falls through to the
  // standing answer.
  auto& queued = once_[{channel, method}];
  if (!queued.empty()) {
    MethodResponse response = std::move(queued.front());
    queued.pop_front();
    return response;
  }
  auto standing = standing_.find({channel, method});
  if (standing == standing_.end()) return MethodNotImplemented{};
  return standing->second(arguments);
}

// With a queued connection the reply runs on a later turn of the event loop, which is why tests
// drain events or run a task before they see answers.
void FakeHost::replyLater(engine::BinaryReplyCallback reply, engine::Bytes bytes) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [reply = std::move(reply), bytes = std::move(bytes)] { reply(bytes); },
      Qt::QueuedConnection);
}

void FakeHost::send(const std::string& channel, engine::Bytes message, engine::BinaryReplyCallback onReply) {
  auto call = engine::decodeMethodCall(message);
  // An undecodable message is answered with a codec_error envelope and is not recorded.
  if (!call) {
    replyLater(std::move(onReply), engine::encodeErrorEnvelope(MethodError{"codec_error", "bad call", {}}));
    return;
  }
  calls_.push_back({channel, call->method, call->arguments});
  // operator[] inserts false for pairs that were never held, so those calls are answered at once.
  if (holding_[{channel, call->method}]) {
    held_.push_back({channel, call->method, call->arguments, std::move(onReply)});
    return;
  }
  replyLater(std::move(onReply), engine::encodeResponse(respond(channel, call->method, call->arguments)));
}

}  // namespace quenvex::app::test
