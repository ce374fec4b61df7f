// The decoy TLS handshake as the client reads it. The first byte picks:
//   bit 7 set:   the free parsers (ServerHello, Certificate, ClientHello)
//                over the rest;
//   bit 7 clear: a whole client handshake against the rest as the server's
//                byte stream (ServerHello, Certificate, ServerKeyExchange,
//                ServerHelloDone, ChangeCipherSpec, Finished records); bit 0
//                turns the decoy key on, bit 1 the certificate check, bit 2
//                GREASE.
// Random bytes and time are fixed, so a recorded server stream (see
// make_seeds.py) completes the handshake.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "fuzz_check.h"
#include "transport/tls/handshake_messages.h"
#include "transport/tls/tls_connection.h"

using namespace quenvex;
using namespace quenvex::transport;
using namespace quenvex::transport::tls;

namespace {

constexpr std::uint8_t kRandomByte = 0x5A;
constexpr std::uint8_t kSigningKeyByte = 0x11;
constexpr std::int64_t kUnixSeconds = 1'800'000'000;

class FixedRandom final : public runtime::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), kRandomByte); }
};

class FixedClock final : public runtime::Clock {
 public:
  runtime::Instant now() const override { return runtime::Instant{}; }
  runtime::WallTime wall_now() const override {
    return runtime::WallTime{std::chrono::seconds(kUnixSeconds)};
  }
  asio::awaitable<void> sleep_until(runtime::Instant) override { co_return; }
};

// The server's bytes, then the end of the stream; writes are taken whole.
class InputTransport final : public Transport {
 public:
  explicit InputTransport(ByteView input) : input_(input) {}
  asio::awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    const std::size_t n = std::min(buf.size(), input_.size());
    std::copy_n(input_.begin(), n, buf.begin());
    input_ = input_.subspan(n);
    co_return n;
  }
  asio::awaitable<IoResult<std::size_t>> write_some(ByteView data) override { co_return data.size(); }
  asio::awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
  void close() override {}

 private:
  ByteView input_;
};

void parse_alone(ByteView body) {
  if (auto hello = parse_server_hello(body)) {
    FUZZ_CHECK(hello->version == kTls12);
    const Bytes again = serialize_server_hello(*hello);
    FUZZ_CHECK(again.size() <= body.size() && std::equal(again.begin(), again.end(), body.begin()));
  }
  if (auto chain = parse_certificate(body)) {
    // Entries lie end to end in the stated chain; fewer than 3 bytes may trail.
    const std::size_t stated = (std::size_t{body[0]} << 16) | (body[1] << 8) | body[2];
    auto again = serialize_certificate(*chain);
    FUZZ_CHECK(again.has_value());
    const std::size_t used = again->size() - 3;
    FUZZ_CHECK(used <= stated && stated - used < 3);
    FUZZ_CHECK(std::equal(again->begin() + 3, again->end(), body.begin() + 3));
  }
  if (auto hello = parse_client_hello(body)) {
    FUZZ_CHECK(!hello->cipher_suites.empty());
    FUZZ_CHECK(std::none_of(hello->cipher_suites.begin(), hello->cipher_suites.end(), is_grease));
    FUZZ_CHECK(std::none_of(hello->extensions.begin(), hello->extensions.end(),
                            [](const TlsExtension& e) { return is_grease(e.extension_type); }));
    // What we read, written again, reads the same.
    auto again = parse_client_hello(serialize_client_hello(*hello));
    FUZZ_CHECK(again && again->random == hello->random && again->cipher_suites == hello->cipher_suites &&
               again->extensions == hello->extensions);
  }
}

void run_client(std::uint8_t flags, ByteView server_stream) {
  TlsConfig config;
  config.server_name = "example.com";
  if (flags & 0x01) config.signing_key = Bytes(32, kSigningKeyByte);
  config.decoy = (flags & 0x01) != 0;
  config.verify_certificate = (flags & 0x02) != 0;
  config.grease = (flags & 0x04) != 0;
  const runtime::Environment env{std::make_shared<FixedClock>(), std::make_shared<FixedRandom>()};
  auto connection = TlsConnection::create(std::make_unique<InputTransport>(server_stream), config, env);
  FUZZ_CHECK(connection.has_value());

  static asio::io_context io;
  io.restart();
  std::optional<TlsResult<void>> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result = co_await connection->handshake(); }, asio::detached);
  io.run();
  // Nothing here waits on time or on a peer: the handshake ends within run().
  FUZZ_CHECK(result.has_value());
  const bool established = connection->phase() == HandshakePhase::Established;
  FUZZ_CHECK(result->has_value() == established);
  if (!*result) {
    FUZZ_CHECK(!result->error().display().empty());
    return;
  }
  FUZZ_CHECK(connection->server_random().has_value());
  FUZZ_CHECK(std::move(*connection).into_async_stream().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] & 0x80) {
    parse_alone(rest);
  } else {
    run_client(data[0], rest);
  }
  return 0;
}
