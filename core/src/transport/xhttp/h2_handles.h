#pragma once
// The handles a tunnel holds on the client's HTTP/2 connection: the request
// sender (cloneable), and per request the send side, the response head and
// the response body. A stream whose handles are all gone is reset.
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "transport/xhttp/h2_client_session.h"

namespace quenvex::transport::xhttp {

// Shared by the handles of one stream; the last one out resets the stream.
class StreamLease {
 public:
  StreamLease(std::shared_ptr<H2ClientSession> session, std::shared_ptr<H2StreamState> stream)
      : session_(std::move(session)), stream_(std::move(stream)) {}
  ~StreamLease() { session_->abandon(*stream_); }
  StreamLease(const StreamLease&) = delete;
  StreamLease& operator=(const StreamLease&) = delete;

  H2ClientSession& session() const { return *session_; }
  H2StreamState& stream() const { return *stream_; }

 private:
  std::shared_ptr<H2ClientSession> session_;
  std::shared_ptr<H2StreamState> stream_;
};

class ResponseBody {
 public:
  explicit ResponseBody(std::shared_ptr<StreamLease> lease) : lease_(std::move(lease)) {}
  ResponseBody(ResponseBody&&) noexcept = default;
  ResponseBody& operator=(ResponseBody&&) noexcept = default;
  ~ResponseBody();

  // The next DATA chunk, with its receive window given back at once;
  // nullopt at the end of the body. A body cut off by a reset, a GOAWAY
  // that refuses its stream or the end of the connection fails instead of
  // ending.
  asio::awaitable<H2Result<std::optional<Bytes>>> next_chunk();
  // Takes back a chunk's buffer once its bytes are read, to receive a later
  // DATA frame into; at most kSpareChunks are kept.
  void give_back(Bytes spent);
  static constexpr std::size_t kSpareChunks = 32;

 private:
  std::shared_ptr<StreamLease> lease_;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  ResponseBody body;
};

class ResponseFuture {
 public:
  explicit ResponseFuture(std::shared_ptr<StreamLease> lease) : lease_(std::move(lease)) {}
  // Waits for the response head. Call once.
  asio::awaitable<H2Result<Response>> get();

 private:
  std::shared_ptr<StreamLease> lease_;
};

class SendStream {
 public:
  explicit SendStream(std::shared_ptr<StreamLease> lease) : lease_(std::move(lease)) {}
  // Queues `data` for DATA frames; waits while much is queued already.
  asio::awaitable<H2Result<void>> send_data(Bytes data, bool end_of_stream);
  std::int32_t stream_id() const { return lease_->stream().id; }

 private:
  std::shared_ptr<StreamLease> lease_;
};

struct RequestStreams {
  ResponseFuture response;
  SendStream send;
};

class SendRequest {
 public:
  explicit SendRequest(std::shared_ptr<H2ClientSession> session);
  // A copy is another sender of the same connection.
  SendRequest(const SendRequest&) = default;
  SendRequest& operator=(const SendRequest&) = default;

  // Opens a stream; with end_of_stream false the body stays open for
  // SendStream::send_data.
  H2Result<RequestStreams> send_request(const RequestHead& head, bool end_of_stream) const;

 private:
  struct Token {
    explicit Token(std::shared_ptr<H2ClientSession> s) : session(std::move(s)) { session->add_sender(); }
    ~Token() { session->remove_sender(); }
    std::shared_ptr<H2ClientSession> session;
  };
  std::shared_ptr<Token> token_;
};

}  // namespace quenvex::transport::xhttp
