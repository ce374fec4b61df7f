// One request over TLS through a tunnel whose far end is an in-memory origin.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "client/api/http_codec.h"
#include "client/api/tls_tunnel.h"
#include "origin_tls_test_support.h"
#include "test_support.h"

namespace quenvex::client::api {
namespace {

using transport::xhttp::H2Error;
using transport::xhttp::XhttpError;

// The tunnel's carrier: what the client writes goes to the origin, what the
// origin sends comes back; once the origin has nothing more, the carrier
// reports `ending` (the tunnel's end, or an error).
struct OriginCarrier final : CarrierStream {
  // The carrier holds only a reference, so the MemoryServer must outlive the VlessStream that owns
  // the carrier.
  explicit OriginCarrier(MemoryServer& s) : server(s) {}
  MemoryServer& server;
  // Runs at most once: it is cleared as it is called, once the blank line ending the request
  // header has arrived.
  std::function<void(MemoryServer&)> answer;
  // Returned by every read once the outbox is empty; an empty optional is a clean tunnel end, an
  // error is a carrier failure.
  ClientResult<std::optional<Bytes>> ending = std::optional<Bytes>{};
  std::string request;

  asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override {
    // Never waits: an empty outbox means the ending at once, so the origin must have sent
    // everything before the client reads past it.
    if (server.outbox.empty()) co_return ending;
    co_return std::optional<Bytes>(std::exchange(server.outbox, {}));
  }
  asio::awaitable<ClientResult<void>> write(ByteView data) override {
    server.inbox.insert(server.inbox.end(), data.begin(), data.end());
    // step lets the server take the new records, whether handshake or data; read_all then returns
    // whatever plaintext they held, which accumulates into request.
    server.step();
    request += server.read_all();
    if (answer && request.find("\r\n\r\n") != std::string::npos) std::exchange(answer, nullptr)(server);
    co_return ClientResult<void>{};
  }
};

class TlsTunnel : public ::testing::Test {
 protected:
  // The exchange's response text, or its failure's display text.
  std::string exchange(VlessStream& t) {
    auto tls = client_for(kApiHost, pki("ca.pem"));
    auto result = test::run(exchange_over_tls(*tls, t, as_bytes("GET / HTTP/1.1\r\n\r\n")),
                            {.quiet = std::chrono::milliseconds(0)});
    // Folding success and failure into one string lets each case compare a single expected value.
    if (!result) return result.error().display();
    return {result->begin(), result->end()};
  }
};

TEST_F(TlsTunnel, AnswerEndsWithCloseNotifyOrWithTheTunnel) {
  // ending is what the tunnel reports after the origin's bytes run out; want is the exchange's
  // text or error display.
  struct Case {
    std::string name;
    bool close_notify;
    ClientResult<std::optional<Bytes>> ending;
    std::string want;
  } cases[] = {
      {"close_notify", true, std::optional<Bytes>{}, "HTTP/1.1 200 OK\r\n\r\nok"},
      {"tunnel end without close_notify", false, std::optional<Bytes>{}, "HTTP/1.1 200 OK\r\n\r\nok"},
      {"HTTP/2 reset NO_ERROR", false, std::unexpected(ClientError(XhttpError::h2(H2Error::reset(0x0)))),
       "HTTP/1.1 200 OK\r\n\r\nok"},
      {"HTTP/2 GOAWAY CANCEL", false, std::unexpected(ClientError(XhttpError::h2(H2Error::go_away(0x8)))),
       "HTTP/1.1 200 OK\r\n\r\nok"},
      {"HTTP/2 reset INTERNAL_ERROR", false,
       std::unexpected(ClientError(XhttpError::h2(H2Error::reset(0x2)))),
       "api proxy error: XHttp error: HTTP/2 error: stream reset by peer: INTERNAL_ERROR"},
  };
  // A clean end, a reset with NO_ERROR (0x0) or a GOAWAY with CANCEL (0x8) all leave the already
  // received answer intact, while a reset with INTERNAL_ERROR (0x2) fails the exchange.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryServer origin("origin.pem", "origin.key");
    auto oc = std::make_unique<OriginCarrier>(origin);
    auto* raw = oc.get();
    raw->ending = c.ending;
    // Captures the loop's case by reference; it is called within the same iteration, while c is
    // alive.
    raw->answer = [&](MemoryServer& s) {
      s.send("HTTP/1.1 200 OK\r\n\r\nok");
      if (c.close_notify) s.close();
    };
    VlessStream t(std::move(oc), {}, nullptr, nullptr);
    auto got = exchange(t);
    EXPECT_EQ(got, c.want);
    // The origin received the request exactly once, with no bytes added or lost.
    EXPECT_EQ(raw->request, "GET / HTTP/1.1\r\n\r\n");
  }
}

TEST_F(TlsTunnel, ResponseIsBoundedAtOneMebibyte) {
  // Exactly kMaxResponseBytes comes back whole; one byte more turns the result into the size error
  // instead of a cut response.
  for (std::size_t size : {kMaxResponseBytes, kMaxResponseBytes + 1}) {
    SCOPED_TRACE(size);
    MemoryServer origin("origin.pem", "origin.key");
    auto oc = std::make_unique<OriginCarrier>(origin);
    oc->answer = [&](MemoryServer& s) {
      s.send(std::string(size, 'x'));
      s.close();
    };
    VlessStream t(std::move(oc), {}, nullptr, nullptr);
    auto got = exchange(t);
    const bool whole = got == std::string(size, 'x');
    EXPECT_EQ(whole, size == kMaxResponseBytes);
    if (size > kMaxResponseBytes) {
      EXPECT_EQ(got, "api protocol error: HTTP response is too large");
    }
  }
}

// An origin that announces more body than it sends, then ends cleanly or
// just stops: the answer is refused as truncated, never handed on short.
TEST_F(TlsTunnel, BodyShorterThanItsContentLengthIsRefused) {
  // Whether the origin sends close_notify or the tunnel just ends, the exchange passes on the
  // short text unchanged.
  for (bool close_notify : {true, false}) {
    SCOPED_TRACE(close_notify ? "close_notify" : "abrupt end");
    MemoryServer origin("origin.pem", "origin.key");
    auto oc = std::make_unique<OriginCarrier>(origin);
    oc->answer = [&](MemoryServer& s) {
      s.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfour");
      if (close_notify) s.close();
    };
    VlessStream t(std::move(oc), {}, nullptr, nullptr);
    const std::string answer = exchange(t);
    // The truncation is found when decoding the HTTP response, by comparing Content-Length 10 with
    // the four body bytes.
    auto decoded = decode_http_response(as_bytes(answer));
    ASSERT_FALSE(decoded) << answer;
    EXPECT_EQ(decoded.error().display(), "api protocol error: HTTP body truncated");
  }
}

TEST_F(TlsTunnel, TunnelEndingDuringTheHandshakeFails) {
  // The origin's first flight never comes back.
  struct Silent final : CarrierStream {
    asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override {
      co_return std::optional<Bytes>{};
    }
    asio::awaitable<ClientResult<void>> write(ByteView) override { co_return ClientResult<void>{}; }
  };
  VlessStream silent(std::make_unique<Silent>(), {}, nullptr, nullptr);
  EXPECT_EQ(exchange(silent), "api protocol error: TLS connection closed during handshake");
}

}  // namespace
}  // namespace quenvex::client::api
