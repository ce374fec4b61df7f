#pragma once
// The client side of one HTTP/2 connection over nghttp2: request streams,
// response heads and bodies, flow control released by the reader, and the
// end of the connection reaching every open stream. Runs on one io_context;
// the connection task drives its I/O through an H2Pump.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <nghttp2/nghttp2.h>

#include "transport/xhttp/h2_pump.h"
#include "transport/xhttp/h2_stream_state.h"
#include "transport/xhttp/request.h"

namespace quenvex::transport::xhttp {

// Queued request bytes of a stream above which its sender waits.
inline constexpr std::size_t kSendQueueLimit = 512 * 1024;

class H2ClientSession {
 public:
  // Queues the client's SETTINGS and connection window (peer_constants.h);
  // the pump writes them after the connection preface.
  static H2Result<std::shared_ptr<H2ClientSession>> create(const asio::any_io_executor& ex);
  ~H2ClientSession();
  H2ClientSession(const H2ClientSession&) = delete;
  H2ClientSession& operator=(const H2ClientSession&) = delete;

  nghttp2_session* native() const { return session_; }
  const asio::any_io_executor& executor() const { return ex_; }

  // The connection task's pump, while it runs.
  void attach(H2Pump* pump);
  // Cleared once the peer's GOAWAY means no new stream may start here (the
  // pool drops connections whose flag is clear).
  void set_accepting_flag(std::shared_ptr<std::atomic<bool>> flag) { accepting_ = std::move(flag); }
  // Called once when the connection task ends: every stream still open
  // fails, so a cut body never reads as complete.
  void on_connection_end(const std::optional<H2Error>& error);
  // Why the connection ends besides its I/O (a GOAWAY with an error code).
  const std::optional<H2Error>& end_cause() const { return end_cause_; }
  bool has_open_streams() const { return !streams_.empty(); }

  // --- For the stream handles ---
  H2Result<std::shared_ptr<H2StreamState>> open_stream(const RequestHead& head, bool end_of_stream);
  H2Result<void> queue_data(H2StreamState& stream, Bytes data, bool end_of_stream);
  // Gives `n` bytes of receive window back to the peer.
  void release_capacity(H2StreamState& stream, std::size_t n);
  // Nobody reads the body any more: unread data stops holding the windows.
  void drop_body(H2StreamState& stream);
  // Every handle of the stream is gone: reset it unless it has closed.
  void abandon(H2StreamState& stream);
  void add_sender() { ++senders_; }
  void remove_sender();

  // --- nghttp2 callbacks (through Nghttp2Callbacks in nghttp2_glue.h) ---
  int on_begin_headers(const nghttp2_frame& frame);
  int on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value);
  int on_frame_recv(const nghttp2_frame& frame);
  int on_data_chunk(std::int32_t stream_id, ByteView data);
  int on_stream_close(std::int32_t stream_id, std::uint32_t error_code);
  // The request body's next DATA payload.
  ssize_t read_body(H2StreamState& stream, std::uint8_t* buf, std::size_t length, std::uint32_t* flags);

 private:
  explicit H2ClientSession(const asio::any_io_executor& ex) : ex_(ex) {}
  H2StreamState* find(std::int32_t stream_id);
  void on_goaway(std::uint32_t error_code, std::int32_t last_stream_id);
  void finish_if_unused();
  void wake();

  asio::any_io_executor ex_;
  nghttp2_session* session_ = nullptr;
  H2Pump* pump_ = nullptr;
  std::map<std::int32_t, std::shared_ptr<H2StreamState>> streams_;
  std::optional<H2Error> end_cause_;
  std::shared_ptr<std::atomic<bool>> accepting_;
  bool ended_ = false;
  bool going_away_ = false;
  bool terminated_ = false;
  int senders_ = 0;
};

}  // namespace quenvex::transport::xhttp
