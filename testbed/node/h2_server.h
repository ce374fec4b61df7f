#pragma once
// The node's HTTP/2 server over the decoy TLS record stream. Handlers see
// each request stream's head and body and stream a response back.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "node/decoy_fault.h"
#include "node/send_thread_transport.h"
#include "transport/tls/tls_async_stream.h"
#include "transport/xhttp/byte_queue.h"

namespace quenvex::testbed {

class H2ServerSession;
class ServerStream;

// The rest of one request stream, after its head.
class H2StreamHandler {
 public:
  virtual ~H2StreamHandler() = default;
  // One request DATA frame whole; `data` is valid only during the call.
  virtual void on_data(ServerStream& stream, ByteView data) = 0;
  // Whether the handler reopens the receive window itself
  // (ServerStream::release) once it has passed the bytes on, so a slow
  // consumer holds the client back; otherwise it reopens when on_data returns.
  virtual bool releases_window() const { return false; }
  // The client ended the request body.
  virtual void on_request_end(ServerStream& stream) = 0;
  // The stream is gone once this returns.
  virtual void on_close(ServerStream&) {}
};

class ServerStream {
 public:
  ServerStream(H2ServerSession& session, std::int32_t id) : session_(session), id_(id) {}

  std::int32_t id() const { return id_; }
  std::string method, scheme, authority, path;
  // Regular headers in the order they arrived.
  std::vector<std::pair<std::string, std::string>> headers;
  // Pseudo- and regular header names in arrival order.
  std::vector<std::string> header_order;

  // Starts the response; its body comes from write() and end(), or from
  // `source` when that is set.
  void respond(std::uint16_t status);
  void write(ByteView data);
  void write(Bytes data);
  void end();
  std::function<std::size_t(std::span<std::uint8_t> out, bool& eof)> source;
  // Asks `source` again after it had nothing to give.
  void resume();
  // `n` request body bytes are dealt with: the client may send that many more.
  void release(std::size_t n);
  // Response body bytes written and not yet sent.
  std::size_t unsent() const { return body_.size(); }
  // Called each time DATA frames took some of them.
  std::function<void()> taken;

  // What the client announced: its stream window (SETTINGS) and how much
  // this side may still send on the connection.
  std::uint32_t peer_initial_window() const;
  std::int32_t peer_connection_window() const;

 private:
  friend class H2ServerSession;
  H2ServerSession& session_;
  std::int32_t id_;
  // What the handler answered the request head with; null when it needs
  // nothing more of the stream.
  std::unique_ptr<H2StreamHandler> handler_;
  transport::xhttp::ByteQueue body_;
  Bytes partial_frame_;  // the request DATA frame being received
  bool body_ended_ = false;
  bool deferred_ = false;
  bool responded_ = false;
};

// Shared by every connection of a node.
class H2Handler {
 public:
  virtual ~H2Handler() = default;
  // Answers a request head; what it returns serves the rest of the stream.
  virtual std::unique_ptr<H2StreamHandler> on_request(ServerStream& stream) = 0;
};

// Responds 200 to a tunnel's POST and true; 404, the end of the stream and
// false to anything else. With `respond_now` false a tunnel's 200 is left to
// the handler, to go with its first bytes.
bool accept_tunnel(ServerStream& stream, bool respond_now = true);

// A tunnel's POST: the response body repeats the request body.
class EchoHandler final : public H2Handler {
 public:
  std::unique_ptr<H2StreamHandler> on_request(ServerStream& stream) override;
};

// Serves one connection until it ends. `fault` may be Goaway or
// AbruptClose: applied once the first response bytes are out. `sender`, the
// transport under `stream` when it sends on a thread of its own, is drained
// before the connection closes.
asio::awaitable<void> serve_h2(transport::tls::TlsAsyncStream stream, H2Handler& handler, NodeFault fault,
                               SendThreadTransport* sender = nullptr);

}  // namespace quenvex::testbed
