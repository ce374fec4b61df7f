/*
 * Stands in for the core behind the API request bridge: api() returns a CoreApi whose functions
 * fill a heap Request for each context and answer from the public result and reply fields. Each
 * context pointer is a Request cast to quenvex_context; contextFree copies it into the freed list,
 * so requests() lists only requests whose context has been freed. bytesFree counts only buffers
 * handed back with the length they were given out with. One mutex guards the counters, the freed
 * list and the size map, since workers call in from any thread; each Request is written by its own
 * context's calls without that lock.
 */
#pragma once
// A core for the API request bridge that answers from a script and notes
// every call it gets, from whichever worker makes it.
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/encodable_value.h"
#include "shell/api_request_bridge.h"

namespace quenvex::shell::test {

class ScriptedCore {
 public:
  // One request as the core saw it, noted when its context is freed.
  struct Request {
    std::string serverGroups;
    std::string userIdHex;
    std::string carrier;
    bool quic = false;
    std::string method;
    std::string path;
    engine::ByteList body;
    // Tells a null header pointer apart from an empty string, which headerLines alone cannot.
    bool headerLinesNull = false;
    std::string headerLines;
    // Stays -1 when only quicEnvelope ran, since it never sets this field.
    int forceQuic = -1;
    // The thread that ran the envelope call, set in answer.
    std::thread::id worker;
  };

  // What the request call does.
  std::int32_t result = QUENVEX_OK;
  std::optional<engine::ByteList> reply = engine::ByteList{0x00, 0xC8, 'o', 'k'};  // null pointer when absent
  // When set, newContext still counts the attempt and then returns null.
  bool refuseContext = false;

  // Returns a copy taken under the lock, so the caller can read it while workers keep freeing
  // contexts.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return freed_;
  }
  int contextsCreated() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  // Buffers handed back with the length they were given out with.
  int buffersReturned() const {
    std::lock_guard lock(mutex_);
    return buffersReturned_;
  }
  int buffersGiven() const {
    std::lock_guard lock(mutex_);
    return buffersGiven_;
  }

  CoreApi api() {
    return CoreApi{
        .newContext = [this](const char* groups, const char* user) -> quenvex_context* {
          std::lock_guard lock(mutex_);
          // Counted before the refusal check, so refused attempts are included.
          ++created_;
          if (refuseContext) return nullptr;
          return reinterpret_cast<quenvex_context*>(new Request{.serverGroups = groups, .userIdHex = user});
        },
        .setVlessCarrier = [](quenvex_context* context, const char* carrier) -> std::int32_t {
          asRequest(context)->carrier = carrier;
          return -99;  // never examined
        },
        .httpEnvelope = [this](const quenvex_context* context, const char* method, const char* path,
                               const std::uint8_t* body, std::size_t bodyLen, const char* headerLines,
                               std::uint8_t forceQuic, std::uint8_t** out, std::size_t* outLen) {
          auto* request = asRequest(context);
          request->method = method;
          request->path = path;
          request->body.assign(body, body + bodyLen);
          // Recorded before the copy below, which runs only for a non-null pointer.
          request->headerLinesNull = headerLines == nullptr;
          if (headerLines) request->headerLines = headerLines;
          request->forceQuic = forceQuic;
          return answer(request, out, outLen);
        },
        .quicEnvelope = [this](const quenvex_context* context, const char* path, const std::uint8_t* body,
                               std::size_t bodyLen, std::uint8_t** out, std::size_t* outLen) {
          auto* request = asRequest(context);
          request->quic = true;
          request->path = path;
          request->body.assign(body, body + bodyLen);
          return answer(request, out, outLen);
        },
        .bytesFree = [this](std::uint8_t* buffer, std::size_t len) {
          // Every buffer is deleted, but the count rises only when the pointer was given out here
          // and the length matches; a buffer handed back with outLen 3 instead of 4 is freed
          // uncounted.
          std::lock_guard lock(mutex_);
          const auto given = sizes_.find(buffer);
          if (given != sizes_.end() && given->second == len) ++buffersReturned_;
          delete[] buffer;
        },
        .contextFree = [this](quenvex_context* context) {
          auto* request = asRequest(context);
          std::lock_guard lock(mutex_);
          // The request is copied out before deletion, so requests() keeps it after the context is
          // gone.
          freed_.push_back(*request);
          delete request;
        },
    };
  }

 private:
  static Request* asRequest(const quenvex_context* context) {
    return reinterpret_cast<Request*>(const_cast<quenvex_context*>(context));
  }

  std::int32_t answer(Request* request, std::uint8_t** out, std::size_t* outLen) {
    // Set before the lock and before the result check, so even a failing call records its worker.
    request->worker = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    // A failing result returns before out or outLen are written and without giving a buffer.
    if (result != QUENVEX_OK) return result;
    if (reply) {
      // One extra byte keeps the allocation nonzero, so an empty reply still gets a distinct
      // buffer of length 0.
      auto* buffer = new std::uint8_t[reply->size() + 1];
      std::copy(reply->begin(), reply->end(), buffer);
      *out = buffer;
      *outLen = reply->size();
      // Remembers the length given out, which bytesFree compares against.
      sizes_[buffer] = reply->size();
      ++buffersGiven_;
    } else {
      *outLen = 7;
    }
    return result;
  }

  mutable std::mutex mutex_;
  std::vector<Request> freed_;
  std::map<std::uint8_t*, std::size_t> sizes_;
  int created_ = 0;
  int buffersGiven_ = 0;
  int buffersReturned_ = 0;
};

}  // namespace quenvex::shell::test
