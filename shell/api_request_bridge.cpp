#include "shell/api_request_bridge.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include "engine/host_log.h"
#include "shell/active_user_id.h"
#include "shell/main_thread.h"

namespace quenvex::shell {
namespace {

using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using Clock = std::chrono::steady_clock;
using Envelope = std::optional<ByteList>;

constexpr const char* kLogArea = "quicRequest";
constexpr const char* kDefaultCarrier = "http2";

// A value of another type than asked counts as absent, and arguments that
// are not a map count as a map with no entries.
template <typename T>
const T* argument(const EncodableValue& arguments, const char* key) {
  const auto* map = std::get_if<EncodableMap>(&arguments);
  if (!map) return nullptr;
  const auto found = map->find(EncodableValue(std::string(key)));
  return found == map->end() ? nullptr : std::get_if<T>(&found->second);
}

std::string textOr(const EncodableValue& arguments, const char* key, const char* absent) {
  const auto* text = argument<std::string>(arguments, key);
  return text ? *text : std::string(absent);
}

ByteList bodyOf(const EncodableValue& arguments) {
  const auto* body = argument<ByteList>(arguments, "body");
  return body ? *body : ByteList{};
}

// "Name: value" lines joined by CR LF; one entry that is not text to text
// makes the whole map unusable.
std::string headerLinesOf(const EncodableValue& arguments) {
  const auto* headers = argument<EncodableMap>(arguments, "headers");
  if (!headers) return {};
  std::string lines;
  bool first = true;
  for (const auto& [name, value] : *headers) {
    const auto* nameText = std::get_if<std::string>(&name);
    const auto* valueText = std::get_if<std::string>(&value);
    if (!nameText || !valueText) return {};
    if (!first) lines += "\r\n";
    first = false;
    lines += *nameText + ": " + *valueText;
  }
  return lines;
}

std::string seconds(Clock::time_point since) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(Clock::now() - since).count());
  return text;
}

std::atomic<std::size_t> g_running{0};

// Workers block for a whole request (up to the core's 45 s), so they are
// kept apart from Qt's global pool; requests run side by side. The pool is
// never destroyed: its destruction would wait for every running request, and
// the program's end must not (see process_end.h).
QThreadPool& requestPool() {
  static QThreadPool* const pool = [] {
    auto* created = new QThreadPool();
    created->setMaxThreadCount(16);
    created->setThreadPriority(QThread::LowPriority);
    return created;
  }();
  return *pool;
}

// The worker's body; an exception (only allocation can throw here) counts as
// a failed request, so that the call is still answered.
void runOnWorker(std::function<Envelope()> request, std::function<void(Envelope)> answer) {
  ++g_running;
  requestPool().start([request = std::move(request), answer = std::move(answer)] {
    Envelope envelope;
    try {
      envelope = request();
    } catch (...) {
      envelope.reset();
    }
    try {
      postToMainThread([answer, envelope = std::move(envelope)] { answer(envelope); });
    } catch (...) {
      // Only allocation can throw: the reply then answers "not implemented".
    }
    --g_running;
  });
}

void answerEnvelope(const MethodReply& reply, const Envelope& envelope, const char* failure) {
  try {
    if (envelope) {
      reply.success(*envelope);
    } else {
      reply.error("quenvex_api_failed", failure);
    }
  } catch (...) {
    // The reply slot answers "not implemented" when its last copy goes away.
  }
}

// Copies a successful reply out of the core's buffer and hands the buffer
// back at once. A null buffer or one shorter than the status is a failure.
Envelope takeEnvelope(const CoreApi& core, std::int32_t result, std::uint8_t* out, std::size_t outLen) {
  if (result != QUENVEX_OK) return std::nullopt;
  if (out == nullptr) return std::nullopt;
  std::optional<ByteList> envelope;
  if (outLen >= 2) envelope.emplace(out, out + outLen);
  core.bytesFree(out, outLen);
  return envelope;
}

// One context around one request call: created, carrier set, freed.
template <typename Call>
Envelope withCoreContext(const CoreApi& core, const std::string& serverGroups, const std::string& userIdHex,
                         const char* carrier, Call call) {
  quenvex_context* context = core.newContext(serverGroups.c_str(), userIdHex.c_str());
  if (!context) return std::nullopt;
  const std::unique_ptr<quenvex_context, std::function<void(quenvex_context*)>> owned(context, core.contextFree);
  core.setVlessCarrier(context, carrier);
  return call(context);
}

struct HttpApiRequest {
  std::string method;
  std::string path;
  ByteList body;
  std::string headerLines;
  std::string serverGroups;
  std::string vlessCarrier;
};

Envelope callHttpEnvelope(const CoreApi& core, const quenvex_context* context, const HttpApiRequest& request) {
  std::uint8_t* out = nullptr;
  std::size_t outLen = 0;
  const auto result = core.httpEnvelope(context, request.method.c_str(), request.path.c_str(), request.body.data(),
                                        request.body.size(), request.headerLines.c_str(), 0, &out, &outLen);
  return takeEnvelope(core, result, out, outLen);
}

struct QuicApiRequest {
  std::string path;
  ByteList body;
  std::string serverGroups;
  Clock::time_point start;
};

Envelope callQuicEnvelope(const CoreApi& core, const quenvex_context* context, const QuicApiRequest& request) {
  engine::hostLog(kLogArea, "calling FFI: path=" + request.path);
  std::uint8_t* out = nullptr;
  std::size_t outLen = 0;
  const auto result =
      core.quicEnvelope(context, request.path.c_str(), request.body.data(), request.body.size(), &out, &outLen);
  engine::hostLog(kLogArea, "FFI returned: path=" + request.path + " rc=" + std::to_string(result) +
                                " envelopeLen=" + std::to_string(outLen) + " elapsed=" + seconds(request.start) + "s");
  return takeEnvelope(core, result, out, outLen);
}

}  // namespace

std::size_t runningApiRequests() { return g_running.load(); }

std::string configuredDefaultUuidHex() {
  const char* configured = std::getenv(kDefaultUuidHexVariable);
  return configured && *configured ? configured : kBuiltInDefaultUuidHex;
}

CoreApi realCoreApi() {
  return CoreApi{
      .newContext = quenvex_context_new_with_server_groups,
      .setVlessCarrier = quenvex_context_set_vless_carrier,
      .httpEnvelope = quenvex_http_context_request_envelope,
      .quicEnvelope = quenvex_quic_context_request_envelope,
      .bytesFree = quenvex_api_bytes_free,
      .contextFree = quenvex_context_free,
  };
}

ApiRequestBridge::ApiRequestBridge(CoreApi core, std::string defaultUuidHex)
    : core_(std::make_shared<const CoreApi>(std::move(core))), defaultUuidHex_(std::move(defaultUuidHex)) {}

void ApiRequestBridge::httpRequest(const EncodableValue& arguments, MethodReply reply) const {
  const auto* method = argument<std::string>(arguments, "method");
  const auto* path = argument<std::string>(arguments, "path");
  if (!method || !path) {
    reply.error("bad_args", "missing method or path");
    return;
  }
  HttpApiRequest request{.method = *method,
                         .path = *path,
                         .body = bodyOf(arguments),
                         .headerLines = headerLinesOf(arguments),
                         .serverGroups = textOr(arguments, "serverGroups", ""),
                         .vlessCarrier = textOr(arguments, "vlessCarrier", kDefaultCarrier)};
  runOnWorker(
      [core = core_, defaultUuidHex = defaultUuidHex_, request = std::move(request)] {
        const auto userIdHex = active_uuid_hex().value_or(defaultUuidHex);
        return withCoreContext(*core, request.serverGroups, userIdHex, request.vlessCarrier.c_str(),
                               [&](const quenvex_context* context) { return callHttpEnvelope(*core, context, request); });
      },
      [reply = std::move(reply)](const Envelope& envelope) { answerEnvelope(reply, envelope, "HTTP request failed"); });
}

void ApiRequestBridge::quicRequest(const EncodableValue& arguments, MethodReply reply) const {
  const auto* path = argument<std::string>(arguments, "path");
  if (!path) {
    reply.error("bad_args", "missing path");
    return;
  }
  QuicApiRequest request{.path = *path,
                         .body = bodyOf(arguments),
                         .serverGroups = textOr(arguments, "serverGroups", ""),
                         .start = Clock::now()};
  engine::hostLog(kLogArea, "start: path=" + request.path + " body=" + std::to_string(request.body.size()) + "B");
  const auto loggedPath = request.path;
  const auto start = request.start;
  runOnWorker(
      [core = core_, defaultUuidHex = defaultUuidHex_, request = std::move(request)] {
        const auto userIdHex = active_uuid_hex().value_or(defaultUuidHex);
        return withCoreContext(*core, request.serverGroups, userIdHex, kDefaultCarrier,
                               [&](const quenvex_context* context) { return callQuicEnvelope(*core, context, request); });
      },
      [reply = std::move(reply), path = loggedPath, start](const Envelope& envelope) {
        const auto data = envelope ? std::to_string(envelope->size()) + "B" : std::string("nil");
        engine::hostLog(kLogArea, "complete: path=" + path + " data=" + data + " elapsed=" + seconds(start) + "s");
        answerEnvelope(reply, envelope, "QUIC request failed");
      });
}

// An exception (only allocation can throw) must not reach the messenger; the
// reply then answers "not implemented" when its last copy goes away.
void handleHttpRequest(const EncodableValue& arguments, MethodReply reply) {
  try {
    static const ApiRequestBridge bridge;
    bridge.httpRequest(arguments, std::move(reply));
  } catch (...) {
  }
}

void handleQuicRequest(const EncodableValue& arguments, MethodReply reply) {
  try {
    static const ApiRequestBridge bridge;
    bridge.quicRequest(arguments, std::move(reply));
  } catch (...) {
  }
}

}  // namespace quenvex::shell
