/*
 * Routes method calls arriving on the VPN channel to the tunnel manager or the API request bridge,
 * and turns their results into encodable replies. openVpnChannel registers one lambda that owns a
 * VpnMethodHandler. That handler fetches the manager through its ManagerSource on every call
 * instead of caching it. Status and toggle answer right away with a state name, while metrics and
 * currentServerGroupIndex hand a copy of the reply to a manager completion. Any exception that
 * escapes the handler is turned into a fallback answer by answerFallback.
 */
#include "shell/vpn_channel.h"

#include <exception>

#include "engine/host_log.h"
#include "engine/method_call_handler.h"
#include "shell/api_request_bridge.h"

namespace quenvex::shell {
namespace {

// Looks the key up as an encodable string and returns a pointer into the map, valid only while the
// map lives, or nullptr when the key is absent.
const engine::EncodableValue* entry(const engine::EncodableMap& map, const char* key) {
  auto it = map.find(engine::EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

std::optional<std::string> textEntry(const engine::EncodableMap& map, const char* key) {
  const auto* value = entry(map, key);
  // A present value of any non-string type is treated the same as a missing key.
  if (const auto* text = value ? std::get_if<std::string>(value) : nullptr) return *text;
  return std::nullopt;
}

engine::EncodableValue metricsValue(const TrafficMetrics& metrics) {
  engine::EncodableMap map;
  // Rebuilds the figures as an encodable map keyed by strings, so the reply carries every key the
  // TrafficMetrics holds, for example the nine from zeroMetrics.
  for (const auto& [key, value] : metrics) map[engine::EncodableValue(key)] = engine::EncodableValue(value);
  return map;
}

// Used only for logging: find is used instead of operator[] because metrics is const, and a
// missing key reads as 0.
std::int64_t figure(const TrafficMetrics& metrics, const char* key) {
  auto it = metrics.find(key);
  return it == metrics.end() ? 0 : it->second;
}

void answerMetrics(VpnManager& manager, engine::MethodReply reply) {
  engine::hostLog("metrics", "channel handler hit");
  // The reply is copied into the completion, and the manager posts that completion to the main
  // thread, so the answer is sent from there after this returns.
  manager.metrics([reply](TrafficMetrics metrics) {
    engine::hostLog("metrics", "completion -> Flutter: upload=" +
                                   std::to_string(figure(metrics, "uploadBytesPerSecond")) +
                                   " download=" + std::to_string(figure(metrics, "downloadBytesPerSecond")) +
                                   " total=" + std::to_string(figure(metrics, "totalBytes")));
    reply.success(metricsValue(metrics));
  });
}

// What a method answers when the host fails inside: the answer it gives when
// nothing is known, as "status", "toggle" and "metrics" never fail.
void answerFallback(const std::string& method, const engine::MethodReply& reply, const std::string& failure) {
  try {
    engine::hostLog("vpn", method + " failed inside the host: " + failure);
    // status and toggle report the disconnected name and metrics nine zeros, so the caller sees a
    // neutral answer instead of an error.
    if (method == "status" || method == "toggle") {
      reply.success(std::string(stateName(VpnConnectionState::Disconnected)));
    } else if (method == "metrics") {
      reply.success(metricsValue(zeroMetrics()));
    } else if (method == "currentServerGroupIndex") {
      // currentServerGroupIndex answers with an empty value, the same answer as having no index.
      reply.success();
    } else {
      // Every other method, the two API requests included, passes the failure text on as an error.
      reply.error("vpn_handler_failed", failure);
    }
  } catch (...) {
    // The reply answers "not implemented" when its last copy goes away.
  }
}

// The API requests need nothing of the tunnel manager, which is only brought
// into being here: its failure must not fail them.
void createManager(const VpnMethodHandler::ManagerSource& manager) {
  try {
    // Called only for its side effect: with the default source, the first call creates the shared
    // manager and begins loading its configuration.
    manager();
  } catch (const std::exception& error) {
    engine::hostLog("vpn", std::string("the tunnel manager failed to start: ") + error.what());
  }
}

void answerServerGroupIndex(VpnManager& manager, engine::MethodReply reply) {
  manager.currentServerGroupIndex([reply](std::optional<std::int64_t> index) {
    // No index, as when there is no configuration or the reply is unreadable, becomes an empty
    // encodable value.
    reply.success(index ? engine::EncodableValue(*index) : engine::EncodableValue());
  });
}

}  // namespace

ToggleArguments readToggleArguments(const engine::EncodableValue& arguments) {
  ToggleArguments read;
  const auto* map = std::get_if<engine::EncodableMap>(&arguments);
  // Arguments that are not a map leave every field at its default: absent strings, speed 0 and
  // carrier http2.
  if (!map) return read;
  read.uuidHex = textEntry(*map, "uuidHex");
  read.serverGroups = textEntry(*map, "serverGroups");
  read.authToken = textEntry(*map, "authToken");
  // A missing or non-string carrier falls back to http2, the same as the struct default.
  read.vlessCarrier = textEntry(*map, "vlessCarrier").value_or("http2");
  if (const auto* speed = entry(*map, "speedLimitKbps")) {
    // Only an int64 is accepted; a value of any other type leaves the limit at 0.
    if (const auto* integer = std::get_if<std::int64_t>(speed)) read.speedLimitKbps = *integer;
  }
  return read;
}

void VpnMethodHandler::handleVpnMethodCall(const engine::MethodCall& call, engine::MethodReply reply) const {
  const std::string& method = call.method;
  if (method == "status") {
    // Reads the manager's cached state, which syncStatus refreshes; nothing asks the provider
    // here.
    reply.success(std::string(stateName(manager_().connectionState())));
  } else if (method == "metrics") {
    answerMetrics(manager_(), std::move(reply));
  } else if (method == "currentServerGroupIndex") {
    answerServerGroupIndex(manager_(), std::move(reply));
  } else if (method == "toggle") {
    // toggle returns the state right after it acted; a connect only reaches connecting here, and
    // the rest of its chain finishes later.
    reply.success(std::string(stateName(manager_().toggle(readToggleArguments(call.arguments)))));
  } else if (method == "quicRequest") {
    createManager(manager_);
    handleQuicRequest(call.arguments, std::move(reply));
  } else if (method == "httpRequest") {
    createManager(manager_);
    handleHttpRequest(call.arguments, std::move(reply));
  } else {
    reply.notImplemented();
  }
}

void openVpnChannel(engine::HostMessenger& messenger, VpnMethodHandler handler) {
  // The handler is moved into the lambda, so the registration owns it from here on.
  engine::setMethodCallHandler(
      messenger, kVpnChannelName,
      [handler = std::move(handler)](const engine::MethodCall& call, engine::MethodReply reply) {
        // An unexpected failure still answers, once (it comes before the answer).
        try {
          // The reply is passed by copy, so this one stays usable for answerFallback if the
          // handler throws.
          handler.handleVpnMethodCall(call, reply);
        } catch (const std::exception& error) {
          answerFallback(call.method, reply, error.what());
        } catch (...) {
          answerFallback(call.method, reply, "unknown failure");
        }
      });
}

}  // namespace quenvex::shell
