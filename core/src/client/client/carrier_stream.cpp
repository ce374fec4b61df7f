/*
 * Adapts both carriers to CarrierStream. The HTTP/2 side reads the response body and writes DATA
 * frames; the QUIC side reads and writes one bidirectional stream. Both wrap their layer's errors
 * in ClientError.
 */
#include "client/client/carrier_stream.h"

#include <utility>

#include "transport/xhttp/xhttp_client.h"

namespace quenvex::client {

asio::awaitable<ClientResult<std::optional<Bytes>>> Http2CarrierStream::read_chunk() {
  auto chunk = co_await transport::xhttp::read_body_chunk(body_);
  if (!chunk) co_return std::unexpected(ClientError(std::move(chunk.error())));
  co_return std::move(*chunk);
}

asio::awaitable<ClientResult<void>> Http2CarrierStream::write(ByteView data) {
  // Each write copies `data` into a new buffer, and the stream is left open.
  auto sent = co_await send_.send_data(Bytes(data.begin(), data.end()), /*end_of_stream=*/false);
  if (!sent)
    co_return std::unexpected(ClientError(transport::xhttp::XhttpError::h2(std::move(sent.error()))));
  co_return ClientResult<void>{};
}

asio::awaitable<ClientResult<std::optional<Bytes>>> QuicCarrierStream::read_chunk() {
  // The buffer left by the last give_back is handed to this read and emptied, so each given-back
  // buffer goes into one read only.
  auto chunk = co_await stream_.read_chunk(transport::quic::QuicStream::kMaxChunk, std::exchange(spare_, {}));
  if (!chunk) co_return std::unexpected(ClientError(std::move(chunk.error())));
  co_return std::move(*chunk);
}

asio::awaitable<ClientResult<void>> QuicCarrierStream::write(ByteView data) {
  if (data.empty()) co_return ClientResult<void>{};
  auto written = co_await stream_.write_all(data);
  if (!written) co_return std::unexpected(ClientError(std::move(written.error())));
  co_return ClientResult<void>{};
}

}  // namespace quenvex::client
