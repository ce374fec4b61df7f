/*
 * Implements the tunnel's stream handles over a shared StreamLease. Each coroutine loops on its
 * H2StreamState, checking the fields and waiting on recv_ready or send_ready until the session's
 * callbacks change them. next_chunk returns a DATA chunk's window at once, ResponseFuture waits
 * for the head, and send_data waits while the queue sits at its limit.
 */
#include "transport/xhttp/h2_handles.h"

namespace quenvex::transport::xhttp {

ResponseBody::~ResponseBody() {
  // lease_ is null in a moved-from body, which then drops nothing.
  if (lease_) lease_->session().drop_body(lease_->stream());
}

asio::awaitable<H2Result<std::optional<Bytes>>> ResponseBody::next_chunk() {
  auto& stream = lease_->stream();
  for (;;) {
    if (!stream.chunks.empty()) {
      Bytes chunk = std::move(stream.chunks.front());
      stream.chunks.pop_front();
      lease_->session().release_capacity(stream, chunk.size());
      co_return std::optional<Bytes>(std::move(chunk));
    }
    // END_STREAM is checked before the error, so a body that completed still ends normally even if
    // the stream failed later.
    if (stream.end_stream) co_return std::optional<Bytes>();
    if (stream.error) co_return std::unexpected(*stream.error);
    co_await stream.recv_ready.wait();
  }
}

void ResponseBody::give_back(Bytes spent) {
  // A buffer without capacity is not kept, since it would save on_data_chunk no allocation.
  if (!lease_ || spent.capacity() == 0) return;
  auto& spare = lease_->stream().spare;
  if (spare.size() >= kSpareChunks) return;
  spent.clear();
  spare.push_back(std::move(spent));
}

asio::awaitable<H2Result<Response>> ResponseFuture::get() {
  auto& stream = lease_->stream();
  while (!stream.head_ready) {
    if (stream.error) co_return std::unexpected(*stream.error);
    co_await stream.recv_ready.wait();
  }
  // The body shares the lease, so the stream stays alive while the body is read after the future
  // is gone.
  co_return Response{.status = stream.status, .headers = stream.headers, .body = ResponseBody(lease_)};
}

asio::awaitable<H2Result<void>> SendStream::send_data(Bytes data, bool end_of_stream) {
  auto& stream = lease_->stream();
  // The loop also exits on an error or close, so queue_data can report why instead of waiting
  // forever.
  while (!stream.error && !stream.closed && stream.outgoing.size() >= kSendQueueLimit)
    co_await stream.send_ready.wait();
  co_return lease_->session().queue_data(stream, std::move(data), end_of_stream);
}

SendRequest::SendRequest(std::shared_ptr<H2ClientSession> session)
    : token_(std::make_shared<Token>(std::move(session))) {}

H2Result<RequestStreams> SendRequest::send_request(const RequestHead& head, bool end_of_stream) const {
  auto stream = token_->session->open_stream(head, end_of_stream);
  if (!stream) return std::unexpected(stream.error());
  auto lease = std::make_shared<StreamLease>(token_->session, std::move(*stream));
  return RequestStreams{.response = ResponseFuture(lease), .send = SendStream(lease)};
}

}  // namespace quenvex::transport::xhttp
