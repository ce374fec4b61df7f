#pragma once
// The xhttp carrier: an HTTP/2 client connection over the decoy TLS record
// stream. Each tunnel is one POST stream: the request body carries what the
// tunnel sends, the response body what it receives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "runtime/environment.h"
#include "transport/tls/tls_connection.h"
#include "transport/xhttp/h2_handles.h"
#include "transport/xhttp/request.h"
#include "transport/xhttp/xhttp_error.h"

namespace quenvex::transport::xhttp {

// How many connection tasks run in this process; only reported in log lines.
std::atomic<std::uint64_t>& active_h2_connection_tasks();

// The limit the tunnel puts on XhttpClient::connect.
inline constexpr auto kH2HandshakeTimeout = std::chrono::seconds(15);

// What the connection pool keeps: cloned per tunnel without copying texts.
class XhttpConnection {
 public:
  XhttpConnection(SendRequest send_request, std::shared_ptr<const std::string> authority,
                  std::shared_ptr<const std::string> user_agent, std::shared_ptr<std::atomic<bool>> alive)
      : send_request(std::move(send_request)),
        authority(std::move(authority)),
        user_agent(std::move(user_agent)),
        alive(std::move(alive)) {}

  SendRequest send_request;
  std::shared_ptr<const std::string> authority;
  std::shared_ptr<const std::string> user_agent;
  // True while the connection task runs; it turns false once, at its end.
  std::shared_ptr<std::atomic<bool>> alive;
};

class XhttpClient {
 public:
  // Turns the established connection into the record stream, writes the
  // HTTP/2 preface and SETTINGS, and starts the connection task on the
  // current executor. The random source picks the user agent.
  static asio::awaitable<XhttpResult<XhttpClient>> connect(tls::TlsConnection tls, runtime::Environment env);
  // No default argument on the coroutine itself: g++ 12 destroys a
  // defaulted by-value coroutine argument twice.
  static asio::awaitable<XhttpResult<XhttpClient>> connect(tls::TlsConnection tls) {
    return connect(std::move(tls), runtime::Environment{});
  }

  XhttpConnection into_connection() &&;

  const std::string& authority() const { return authority_; }
  const std::string& user_agent() const { return user_agent_; }
  const SendRequest& send_request() const { return send_request_; }
  const std::shared_ptr<std::atomic<bool>>& alive() const { return alive_; }

 private:
  XhttpClient(std::string authority, std::string user_agent, SendRequest send_request,
              std::shared_ptr<std::atomic<bool>> alive)
      : authority_(std::move(authority)),
        user_agent_(std::move(user_agent)),
        send_request_(std::move(send_request)),
        alive_(std::move(alive)) {}

  std::string authority_;
  std::string user_agent_;
  SendRequest send_request_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// The next chunk of a tunnel's response body (its window released at once),
// nullopt at the end, or H2.
asio::awaitable<XhttpResult<std::optional<Bytes>>> read_body_chunk(ResponseBody& body);

}  // namespace quenvex::transport::xhttp
