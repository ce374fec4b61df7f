/*
 * Parses VLESS request headers and runs one RelaySession per carrier stream. on_chunk buffers
 * bytes until the header parses, then spawns run(). run() records the request, fixes the fault and
 * addon, answers refusals and connects to a remapped or loopback target. After that two coroutines
 * move data: pump_to_target writes the queued client bytes to the target, while relay_tcp or
 * relay_udp read the target and deliver its bytes behind the response header. Flow control runs
 * through the sink: consumed() credits client bytes once written or dropped, and TCP target reads
 * pause while unsent() is at kRelaySinkBacklog or more. The taken_ signal resumes them.
 */
#include "node/vless_relay.h"

#include <arpa/inet.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "node/loopback.h"
#include "runtime/signal.h"

namespace quenvex::testbed {

using asio::ip::tcp;
using asio::ip::udp;
using proxy::vless::VlessCommand;

std::optional<ParsedRequest> parse_vless_request(ByteView b, ParseState& state) {
  // The state starts as Incomplete, so every nullopt without an explicit Malformed means more
  // bytes are needed.
  state = ParseState::Incomplete;
  ParsedRequest r;
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return b.size() >= at + n; };
  // The 18 bytes are the version byte, the 16-byte user id and the addons length byte.
  if (!need(18)) return std::nullopt;
  if (b[0] != 0x00) return state = ParseState::Malformed, std::nullopt;
  std::copy_n(b.begin() + 1, 16, r.user_id.begin());
  at = 17;
  const std::size_t addons = b[at];
  // Addon bytes are skipped unread. For example, an addons length of 2 moves at from 17 to 20, and
  // need(4) below then requires 24 bytes, which also covers the skipped ones.
  at += 1 + addons;
  if (!need(4)) return std::nullopt;
  if (b[at] != 0x01 && b[at] != 0x02) return state = ParseState::Malformed, std::nullopt;
  r.command = static_cast<VlessCommand>(b[at]);
  // The port is big-endian, so bytes 0x01 0xBB give 443.
  r.port = static_cast<std::uint16_t>(b[at + 1] << 8 | b[at + 2]);
  const std::uint8_t type = b[at + 3];
  at += 4;
  char text[INET6_ADDRSTRLEN] = {};
  // Type 1 is a 4-byte IPv4 address and type 3 a 16-byte IPv6 address, both turned into text by
  // inet_ntop. Type 2 is a domain name with a length byte in front.
  if (type == 0x01) {
    if (!need(4)) return std::nullopt;
    inet_ntop(AF_INET, b.data() + at, text, sizeof text);
    r.host = text;
    at += 4;
  } else if (type == 0x03) {
    if (!need(16)) return std::nullopt;
    inet_ntop(AF_INET6, b.data() + at, text, sizeof text);
    r.host = text;
    at += 16;
  } else if (type == 0x02) {
    if (!need(1) || !need(1u + b[at])) return std::nullopt;
    r.host.assign(reinterpret_cast<const char*>(b.data() + at + 1), b[at]);
    at += 1u + b[at];
  } else {
    return state = ParseState::Malformed, std::nullopt;
  }
  // A UDP request carries a 2-byte big-endian length after the address, and header_length counts
  // it.
  if (r.command == VlessCommand::Udp) {
    if (!need(2)) return std::nullopt;
    r.udp_payload_length = static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
    at += 2;
  }
  r.header_length = at;
  return r;
}

namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

class RelaySession final : public Relay::Session, public std::enable_shared_from_this<RelaySession> {
 public:
  RelaySession(asio::any_io_executor ex, std::shared_ptr<const RelayConfig> config,
               std::shared_ptr<Relay::Shared> shared, std::shared_ptr<RelaySink> sink)
      : ex_(std::move(ex)),
        config_(std::move(config)),
        shared_(std::move(shared)),
        sink_(std::move(sink)),
        wake_(ex_),
        taken_(ex_),
        tcp_(ex_),
        udp_(ex_) {}

  void on_chunk(ByteView chunk) override {
    // Once closed, or once the target is gone, chunks are credited at once, so the carrier's flow
    // control does not stall on bytes that no one will read.
    if (closed_ || target_gone_) return sink_->consumed(chunk.size());
    if (started_) return queue(chunk);
    const std::size_t before = inbound_.size();
    inbound_.insert(inbound_.end(), chunk.begin(), chunk.end());
    ParseState state;
    auto request = parse_vless_request(inbound_, state);
    // An incomplete header is still credited, because its bytes are kept in inbound_ and the
    // carrier must be able to send the rest.
    if (!request) {
      sink_->consumed(chunk.size());
      if (state == ParseState::Malformed) fail();
      return;
    }
    started_ = true;
    command_ = request->command;
    inbound_ = {};
    // The header ends inside this chunk; what follows is the first payload.
    const std::size_t header_here = request->header_length - before;
    sink_->consumed(header_here);
    if (chunk.size() > header_here) queue(chunk.subspan(header_here));
    asio::co_spawn(ex_, run(std::move(*request)), asio::detached);
  }

  void on_end() override {
    client_ended_ = true;
    wake_.notify();
  }

  void on_close() override {
    closed_ = true;
    std::error_code ignored;
    // Closing the sockets cancels pending socket operations, and both signals wake any waiting
    // coroutine so it sees closed_.
    tcp_.close(ignored);
    udp_.close(ignored);
    wake_.notify();
    taken_.notify();
  }

 private:
  void fail() {
    if (closed_) return;
    closed_ = true;
    sink_->abort();
  }

  Bytes response_header() const {
    // The response is the version byte and an addon length; with an addon, the length is 1
    // followed by the addon byte.
    if (!addon_) return {0x00, 0x00};
    return {0x00, 0x01, *addon_};
  }

  std::optional<udp::endpoint> resolve(const ParsedRequest& r) {
    // The remap table is checked first, so remapped targets need not be loopback. Otherwise the
    // host must be an IP literal on loopback, and a domain name gives nullopt.
    auto mapped = config_->remap.find({r.host, r.port});
    if (mapped != config_->remap.end()) return mapped->second;
    std::error_code ec;
    auto ip = asio::ip::make_address(r.host, ec);
    if (ec || !is_loopback(ip)) return std::nullopt;
    return udp::endpoint(ip, r.port);
  }

  // Records the request and fixes this tunnel's fault and addon.
  void note(const ParsedRequest& r, bool user_ok) {
    std::lock_guard lock(shared_->mutex);
    shared_->record.requests.push_back({r.command, r.host, r.port, user_ok});
    fault_ = shared_->fault;
    addon_ = shared_->addon;
    // Counts down the limited sessions. For example, after set_fault(ReplyLate, 2) the first two
    // sessions get ReplyLate, and the second one also puts back `after` for later sessions.
    if (shared_->fault_sessions > 0 && --shared_->fault_sessions == 0) shared_->fault = shared_->after;
  }

  asio::awaitable<void> run(ParsedRequest request) {
    auto self = shared_from_this();
    // The callback holds a weak pointer, so the sink does not keep the session alive, and it
    // notifies only while the target reader waits for room.
    sink_->on_taken([weak = weak_from_this()] {
      if (auto session = weak.lock(); session && session->waiting_for_room_) session->taken_.notify();
    });
    co_await serve(std::move(request));
    // A tunnel refused or failed before relaying never reads its queue.
    if (!pumping_) drop_queued();
  }

  asio::awaitable<void> serve(ParsedRequest request) {
    // A wrong user is refused with code 1. A right user with a non-pressure addon gets that addon
    // back as the refusal.
    const bool user_ok = request.user_id == config_->user_id;
    note(request, user_ok);
    if (!user_ok || (addon_ && *addon_ != proxy::vless::kAddonPressure)) {
      sink_->send(user_ok ? response_header() : Bytes{0x00, 0x01, 0x01});
      sink_->finish();
      co_return;
    }
    if (fault_ == RelayFault::CloseBeforeReply) {
      sink_->finish();
      co_return;
    }
    if (fault_ == RelayFault::ReplyLate) co_await config_->clock->sleep_for(config_->late_by);
    // Checked again because on_close may have run during the ReplyLate sleep.
    if (closed_) co_return;
    auto target = resolve(request);
    if (!target) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->record.refused_targets;
      fail();
      co_return;
    }
    if (command_ == VlessCommand::Tcp)
      co_await relay_tcp(tcp::endpoint(target->address(), target->port()));
    else
      co_await relay_udp(*target);
  }

  // The response header, shaped by the fault in force. A short first
  // chunk is followed by the rest only after a pause, so the carrier cannot
  // merge the two.
  asio::awaitable<void> answer(Bytes first_payload) {
    Bytes header = response_header();
    if (fault_ == RelayFault::ShortFirstChunk) {
      sink_->send(Bytes(header.begin(), header.begin() + 1));
      header.erase(header.begin());
      co_await config_->clock->sleep_for(std::chrono::milliseconds(200));
      if (closed_) co_return;
    }
    header.insert(header.end(), first_payload.begin(), first_payload.end());
    sink_->send(std::move(header));
  }

  asio::awaitable<void> relay_tcp(tcp::endpoint target) {
    auto [ec] = co_await tcp_.async_connect(target, kAsTuple);
    if (ec || closed_) co_return fail();
    co_await start_relaying();
    Bytes buffer(64 * 1024);
    for (;;) {
      // Waits before each read, so the sink's backlog passes kRelaySinkBacklog by at most one 64
      // KiB read.
      co_await room_in_sink();
      auto [rec, n] = co_await tcp_.async_read_some(asio::buffer(buffer), kAsTuple);
      if (closed_) co_return;
      // Data is delivered only from a clean read. At eof the call still sends the response header
      // if it has not gone out yet.
      co_await deliver(first_bytes(buffer, rec ? 0 : n));
      if (rec == asio::error::eof) co_return sink_->finish();
      if (rec) co_return fail();
    }
  }

  asio::awaitable<void> relay_udp(udp::endpoint target) {
    std::error_code ec;
    udp_.open(target.protocol(), ec);
    if (!ec) udp_.connect(target, ec);
    if (ec || closed_) co_return fail();
    co_await start_relaying();
    Bytes datagram(64 * 1024);
    for (;;) {
      auto [rec, n] = co_await udp_.async_receive(asio::buffer(datagram), kAsTuple);
      // Any receive error ends the reader without finishing or aborting the stream.
      if (closed_ || rec) co_return;
      co_await deliver(first_bytes(datagram, n));
    }
  }

  asio::awaitable<void> room_in_sink() {
    // This is a loop because a notify can arrive while the backlog is still at or above the limit.
    while (!closed_ && sink_->unsent() >= kRelaySinkBacklog) {
      waiting_for_room_ = true;
      try {
        co_await taken_.wait();
      } catch (const std::system_error&) {
        waiting_for_room_ = false;
        co_return;
      }
      waiting_for_room_ = false;
    }
  }

  static Bytes first_bytes(const Bytes& buffer, std::size_t n) {
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }

  // Starts carrying the client's bytes to the target and answers, unless
  // the fault holds the answer for the target's first bytes.
  asio::awaitable<void> start_relaying() {
    pumping_ = true;
    // The pump gets its own shared_ptr, so it keeps running after run() returns.
    asio::co_spawn(ex_, pump_to_target(shared_from_this()), asio::detached);
    // With HeaderWithPayload, answered_ stays false, so the target's first bytes go out together
    // with the header.
    if (fault_ != RelayFault::HeaderWithPayload) co_await deliver({});
  }

  // What the target sent, behind the response header the first time.
  asio::awaitable<void> deliver(Bytes data) {
    if (!answered_) {
      answered_ = true;
      co_await answer(std::move(data));
    } else if (!data.empty()) {
      sink_->send(std::move(data));
    }
  }

  // A TCP target takes the client's bytes as one stream: whatever queued
  // while the last write was out goes in the next. A UDP target takes each
  // chunk as one datagram.
  void queue(ByteView chunk) {
    // TCP chunks join one buffer, while UDP chunks stay apart so each one stays one datagram.
    if (command_ == VlessCommand::Tcp)
      to_tcp_.insert(to_tcp_.end(), chunk.begin(), chunk.end());
    else
      to_udp_.emplace_back(chunk.begin(), chunk.end());
    wake_.notify();
  }

  bool queued() const { return !to_tcp_.empty() || !to_udp_.empty(); }

  asio::awaitable<void> pump_to_target([[maybe_unused]] std::shared_ptr<RelaySession> keep_alive) {
    while (!closed_) {
      if (queued()) {
        // A write error stops the pump, and what is still queued is then dropped.
        if (co_await write_to_target()) break;
        continue;
      }
      if (client_ended_) {
        std::error_code ignored;
        // Only TCP is half-closed; a connected UDP socket has no end to signal.
        if (command_ == VlessCommand::Tcp) tcp_.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
      try {
        co_await wake_.wait();
      } catch (const std::system_error&) {
        co_return;
      }
    }
    drop_queued();
  }

  // Nothing more reaches the target: what the client still sends is dropped.
  void drop_queued() {
    target_gone_ = true;
    // Every dropped byte is counted so the carrier gets credit for all of it.
    std::size_t n = to_tcp_.size();
    for (const auto& datagram : to_udp_) n += datagram.size();
    to_tcp_ = {};
    to_udp_.clear();
    sink_->consumed(n);
  }

  // Everything queued for a TCP target, or the oldest datagram.
  asio::awaitable<std::error_code> write_to_target() {
    if (command_ == VlessCommand::Tcp) {
      // Chunks arriving meanwhile queue in the other buffer; both keep their capacity.
      std::swap(writing_, to_tcp_);
      auto [ec, n] = co_await asio::async_write(tcp_, asio::buffer(writing_), kAsTuple);
      // The whole batch is credited once the write completes, whether or not it failed.
      sink_->consumed(writing_.size());
      writing_.clear();
      co_return ec;
    }
    // The datagram is moved out before pop_front destroys the deque element.
    const Bytes datagram = std::move(to_udp_.front());
    to_udp_.pop_front();
    auto [ec, n] = co_await udp_.async_send(asio::buffer(datagram), kAsTuple);
    sink_->consumed(datagram.size());
    co_return ec;
  }

  asio::any_io_executor ex_;
  std::shared_ptr<const RelayConfig> config_;
  std::shared_ptr<Relay::Shared> shared_;
  std::shared_ptr<RelaySink> sink_;
  // Notified on new queued bytes, on the client's end and on close; pump_to_target waits on it.
  runtime::Signal wake_;
  runtime::Signal taken_;  // the carrier took some of what the target sent
  tcp::socket tcp_;
  udp::socket udp_;
  Bytes inbound_;  // the request header while incomplete
  Bytes to_tcp_;
  // The TCP batch that the current async_write is sending.
  Bytes writing_;
  std::deque<Bytes> to_udp_;
  RelayFault fault_ = RelayFault::None;
  std::optional<std::uint8_t> addon_;
  VlessCommand command_ = VlessCommand::Tcp;
  bool started_ = false;
  bool answered_ = false;
  bool closed_ = false;
  bool client_ended_ = false;
  bool target_gone_ = false;
  bool pumping_ = false;
  // Set only while room_in_sink waits, so the on_taken callback notifies only then.
  bool waiting_for_room_ = false;
};

}  // namespace

RelayRecord Relay::record() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->record;
}

void Relay::set_fault(RelayFault fault, std::size_t sessions) {
  std::lock_guard lock(shared_->mutex);
  // With sessions at 0 the fault is also stored as `after`, which makes it permanent. Otherwise
  // `after` keeps the earlier permanent fault, which comes back when the count runs out.
  if (sessions == 0) shared_->after = fault;
  shared_->fault = fault;
  shared_->fault_sessions = sessions;
}

void Relay::set_addon(std::optional<std::uint8_t> addon) {
  std::lock_guard lock(shared_->mutex);
  shared_->addon = addon;
}

std::shared_ptr<Relay::Session> Relay::open(const asio::any_io_executor& ex,
                                            std::shared_ptr<RelaySink> sink) {
  return std::make_shared<RelaySession>(ex, config_, shared_, std::move(sink));
}

}  // namespace quenvex::testbed
