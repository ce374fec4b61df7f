#pragma once
// The node's VLESS side: reads the request header from a carrier stream,
// checks the user id, answers with the configured response and relays the
// tunnel to its target. Targets are loopback only; a remap table sends
// chosen targets (public resolvers, the API host) to local services.
//
// For UDP tunnels the client adds no framing after the header: each carrier
// chunk is one datagram, and each reply datagram goes back as one chunk.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"
#include "proxy/vless/vless.h"
#include "runtime/clock.h"

namespace quenvex::testbed {

enum class RelayFault {
  None,
  ReplyLate,          // answer only after `late_by`
  CloseBeforeReply,   // end the stream without an answer
  HeaderWithPayload,  // wait for the target's first bytes and send them with the header
  ShortFirstChunk,    // the header's first byte alone, the rest in a later chunk
};

struct RelayTarget {
  std::string host;
  std::uint16_t port = 0;
  friend auto operator<=>(const RelayTarget&, const RelayTarget&) = default;
};

struct RelayConfig {
  proxy::vless::UserId user_id{};
  // First response addon byte; none = plain success. 0x10 signals pressure
  // and still relays; any other byte refuses the tunnel with that code.
  std::optional<std::uint8_t> addon;
  RelayFault fault = RelayFault::None;
  runtime::Duration late_by = std::chrono::seconds(16);
  // Target as the client names it -> where the node really goes.
  std::map<RelayTarget, asio::ip::udp::endpoint> remap;
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
};

// What the relay saw, for tests.
struct RelayRecord {
  struct Request {
    proxy::vless::VlessCommand command;
    std::string host;
    std::uint16_t port;
    bool user_ok;
  };
  std::vector<Request> requests;
  std::size_t refused_targets = 0;
};

// The carrier stream as the relay uses it. Called on the relay's executor.
class RelaySink {
 public:
  virtual ~RelaySink() = default;
  virtual void send(Bytes chunk) = 0;
  // Ends our side of the stream after what was sent.
  virtual void finish() = 0;
  // Drops the stream at once.
  virtual void abort() = 0;
  // `n` of the client's bytes are passed on to the target (or dropped): the
  // carrier may take that many more from the client.
  virtual void consumed(std::size_t n) = 0;
  // Bytes given to send() that the client has not taken yet; the relay
  // stops reading the target while there are plenty.
  virtual std::size_t unsent() const { return 0; }
  // Called whenever the carrier has taken some of them.
  void on_taken(std::function<void()> taken) { taken_ = std::move(taken); }

 protected:
  void taken() {
    if (taken_) taken_();
  }

 private:
  std::function<void()> taken_;
};

// What a TCP target may have waiting in the carrier before the relay stops
// reading it: enough to keep the carrier busy, little enough to stay in cache.
inline constexpr std::size_t kRelaySinkBacklog = 4 * 1024 * 1024;

class Relay {
 public:
  explicit Relay(RelayConfig config) : config_(std::make_shared<const RelayConfig>(std::move(config))) {
    shared_->fault = config_->fault;
    shared_->after = config_->fault;
    shared_->addon = config_->addon;
  }
  RelayRecord record() const;
  const RelayConfig& config() const { return *config_; }
  // Switches the fault (and the addon) of the next `sessions` tunnels, or of
  // all later ones when `sessions` is 0.
  void set_fault(RelayFault fault, std::size_t sessions = 0);
  void set_addon(std::optional<std::uint8_t> addon);

  class Session;
  // A new tunnel on `sink`; feed it what the client sends.
  std::shared_ptr<Session> open(const asio::any_io_executor& ex, std::shared_ptr<RelaySink> sink);

  struct Shared {
    mutable std::mutex mutex;
    RelayRecord record;
    RelayFault fault = RelayFault::None;
    std::size_t fault_sessions = 0;  // 0: every session
    RelayFault after = RelayFault::None;
    std::optional<std::uint8_t> addon;
  };

 private:
  std::shared_ptr<const RelayConfig> config_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class Relay::Session {
 public:
  virtual ~Session() = default;
  // Bytes the client sent on the carrier stream, in order; the session
  // reports through RelaySink::consumed when it is done with them.
  virtual void on_chunk(ByteView chunk) = 0;
  // The client ended its side.
  virtual void on_end() = 0;
  // The stream is gone: stop relaying.
  virtual void on_close() = 0;
};

// Parses a VLESS request header; nullopt while incomplete.
struct ParsedRequest {
  proxy::vless::UserId user_id{};
  proxy::vless::VlessCommand command = proxy::vless::VlessCommand::Tcp;
  std::string host;
  std::uint16_t port = 0;
  std::size_t header_length = 0;  // up to and including the UDP length field
  std::uint16_t udp_payload_length = 0;
};
enum class ParseState { Incomplete, Malformed };
std::optional<ParsedRequest> parse_vless_request(ByteView bytes, ParseState& state);

}  // namespace quenvex::testbed
