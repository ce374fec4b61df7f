#pragma once
// The API request bridge: "httpRequest" and "quicRequest" of the VPN channel,
// run through the core's C interface off the main thread and answered on it.
// Each request gets a core context of its own, created and freed on its
// worker; nothing is kept between requests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <quenvex/quenvex.h>

#include "engine/encodable_value.h"
#include "engine/method_reply.h"

namespace quenvex::shell {

// The user id of API traffic while no tunnel has set one. The environment
// variable QUENVEX_DEFAULT_UUID_HEX, when set and not empty, replaces it.
inline constexpr const char* kBuiltInDefaultUuidHex = "9f4c0a6e2b7d18e5c3a0f6b24e9d7c15";
inline constexpr const char* kDefaultUuidHexVariable = "QUENVEX_DEFAULT_UUID_HEX";
std::string configuredDefaultUuidHex();

// The C interface as the bridge calls it; tests put a scripted core in its
// place. Every member may be called from several workers at once.
struct CoreApi {
  std::function<quenvex_context*(const char* serverGroups, const char* userIdHex)> newContext;
  std::function<std::int32_t(quenvex_context*, const char* carrier)> setVlessCarrier;
  std::function<std::int32_t(const quenvex_context*, const char* method, const char* path, const std::uint8_t* body,
                             std::size_t bodyLen, const char* headerLines, std::uint8_t forceQuic,
                             std::uint8_t** out, std::size_t* outLen)>
      httpEnvelope;
  std::function<std::int32_t(const quenvex_context*, const char* path, const std::uint8_t* body, std::size_t bodyLen,
                             std::uint8_t** out, std::size_t* outLen)>
      quicEnvelope;
  std::function<void(std::uint8_t*, std::size_t)> bytesFree;
  std::function<void(quenvex_context*)> contextFree;
};

CoreApi realCoreApi();

class ApiRequestBridge {
 public:
  explicit ApiRequestBridge(CoreApi core = realCoreApi(), std::string defaultUuidHex = configuredDefaultUuidHex());

  // On the main thread; the answer comes later, on the main thread, once.
  void httpRequest(const engine::EncodableValue& arguments, engine::MethodReply reply) const;
  void quicRequest(const engine::EncodableValue& arguments, engine::MethodReply reply) const;

 private:
  std::shared_ptr<const CoreApi> core_;
  std::string defaultUuidHex_;
};

// Requests whose workers have not finished yet (most of them blocked in the core).
std::size_t runningApiRequests();

// The VPN channel's entries: one bridge over the real core for the process.
void handleHttpRequest(const engine::EncodableValue& arguments, engine::MethodReply reply);
void handleQuicRequest(const engine::EncodableValue& arguments, engine::MethodReply reply);

}  // namespace quenvex::shell
