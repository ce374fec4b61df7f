#pragma once
// Seams for the decoy TLS tests: a transport over memory with a scripted
// peer, a random source that hands out given bytes, and the known-answer
// fixture computed apart in Python.
#include <algorithm>
#include <deque>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "transport/connection/transport.h"
#include "transport/tls/tls_connection.h"
#include "testing/build_path.h"

namespace quenvex::test {

// What the peer sends (all at once, then the end of the stream) and what we
// wrote; shared so a test can look after the transport was moved away.
struct MemoryWire {
  Bytes input;
  std::size_t read_pos = 0;
  Bytes output;
  std::size_t reads = 0;
  std::size_t max_read = std::numeric_limits<std::size_t>::max();
  bool write_zero = false;
};

class MemoryTransport final : public transport::Transport {
 public:
  explicit MemoryTransport(std::shared_ptr<MemoryWire> wire) : wire_(std::move(wire)) {}

  asio::awaitable<transport::IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    ++wire_->reads;
    const std::size_t n = std::min({buf.size(), wire_->max_read, wire_->input.size() - wire_->read_pos});
    std::copy_n(wire_->input.begin() + static_cast<std::ptrdiff_t>(wire_->read_pos), n, buf.begin());
    wire_->read_pos += n;
    co_return n;
  }
  asio::awaitable<transport::IoResult<std::size_t>> write_some(ByteView data) override {
    if (wire_->write_zero) co_return 0;
    wire_->output.insert(wire_->output.end(), data.begin(), data.end());
    co_return data.size();
  }
  asio::awaitable<transport::IoResult<void>> shutdown() override { co_return transport::IoResult<void>{}; }
  void close() override {}

 private:
  std::shared_ptr<MemoryWire> wire_;
};

inline std::unique_ptr<transport::Transport> memory_transport(std::shared_ptr<MemoryWire> wire) {
  return std::make_unique<MemoryTransport>(std::move(wire));
}

// Hands out the queued bytes in order; fails the test when it runs dry.
class BytesRandom final : public runtime::RandomSource {
 public:
  void push(ByteView b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void fill(std::span<std::uint8_t> out) override {
    if (bytes_.size() < out.size()) {
      ADD_FAILURE() << "random source ran dry";
      std::fill(out.begin(), out.end(), 0x55);
      return;
    }
    std::copy_n(bytes_.begin(), out.size(), out.begin());
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(out.size()));
  }
  std::size_t left() const { return bytes_.size(); }

 private:
  std::deque<std::uint8_t> bytes_;
};

// decoy_tls_kat.json, written by decoy_tls_kat.py.
class DecoyKat {
 public:
  DecoyKat() {
    std::ifstream in(quenvex_test::build_path(QUENVEX_TEST_FIXTURES) + "/decoy_tls_kat.json");
    json_ = nlohmann::json::parse(in);
  }
  Bytes bytes(const char* key) const { return hex(json_.at(key).get<std::string>()); }
  std::uint64_t seconds() const { return json_.at("unix_seconds").get<std::uint64_t>(); }

 private:
  nlohmann::json json_;
};

// An environment whose wall clock reads the fixture's second.
struct KatEnv {
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<BytesRandom> random = std::make_shared<BytesRandom>();
  explicit KatEnv(const DecoyKat& kat) {
    clock->set_wall(runtime::WallTime{} + std::chrono::seconds(kat.seconds()));
  }
  runtime::Environment env() const { return {clock, random}; }
  RunOptions in_memory() const { return {.clock = clock.get(), .quiet = std::chrono::milliseconds(0)}; }
};

inline transport::tls::TlsConfig tunnel_config(ByteView key, std::string sni = "cdn.example.net") {
  return {.server_name = std::move(sni),
          .signing_key = Bytes(key.begin(), key.end()),
          .is_server = false,
          .verify_certificate = false,
          .decoy = true,
          .grease = false};
}

inline transport::tls::TlsConfig node_config(ByteView key) {
  return {.server_name = std::nullopt, .signing_key = Bytes(key.begin(), key.end()), .is_server = true};
}

// One role of the handshake over a memory wire that delivers `input`, on
// the fixture's second, drawing `randoms` in order.
struct KatConnection {
  KatConnection(const DecoyKat& kat, transport::tls::TlsConfig config, ByteView input,
                std::initializer_list<Bytes> randoms)
      : env(kat),
        conn(transport::tls::TlsConnection::create(memory_transport(wire), std::move(config), env.env())) {
    for (const auto& r : randoms) env.random->push(r);
    wire->input.assign(input.begin(), input.end());
    EXPECT_TRUE(conn);
  }
  transport::tls::TlsResult<void> handshake() { return run(conn->handshake(), env.in_memory()); }

  std::shared_ptr<MemoryWire> wire = std::make_shared<MemoryWire>();
  KatEnv env;
  transport::tls::TlsResult<transport::tls::TlsConnection> conn;
};

// Concatenates byte strings.
inline Bytes cat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes record(std::uint8_t type, ByteView payload) {
  return cat({Bytes{type, 0x03, 0x03, static_cast<std::uint8_t>(payload.size() >> 8),
                    static_cast<std::uint8_t>(payload.size())},
              payload});
}

// The records of a byte string, each with its header.
inline std::vector<Bytes> split_records(ByteView bytes) {
  std::vector<Bytes> out;
  while (bytes.size() >= 5) {
    const std::size_t len = 5 + ((std::size_t{bytes[3]} << 8) | bytes[4]);
    out.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    bytes = bytes.subspan(len);
  }
  return out;
}

}  // namespace quenvex::test
