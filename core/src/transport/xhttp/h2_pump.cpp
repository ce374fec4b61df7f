/*
 * Moves bytes between an nghttp2 session and the TLS stream. collect drains the session's pending
 * output into out_ up to about kWriteBatch, and flush writes until nothing is pending. run races a
 * read loop, which feeds received bytes into the session, against a write loop that sleeps on
 * wake_ while idle. Whichever loop finishes first decides run's result.
 */
#include "transport/xhttp/h2_pump.h"

#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

namespace quenvex::transport::xhttp {

namespace {
// Output gathered per record-stream write: several full records, one syscall.
constexpr std::size_t kWriteBatch = 256 * 1024;
}  // namespace

H2Pump::H2Pump(nghttp2_session* session, tls::TlsAsyncStream& stream, const asio::any_io_executor& ex)
    : session_(session), stream_(stream), wake_(ex) {
  // The slack beyond kWriteBatch holds the last mem_send piece, which can push out_ past the batch
  // size.
  out_.reserve(kWriteBatch + 32 * 1024);
}

std::optional<H2Error> H2Pump::collect() {
  // The check comes before each piece, so out_ can end somewhat above kWriteBatch, never below it
  // unless the session runs dry.
  while (out_.size() < kWriteBatch) {
    const std::uint8_t* data = nullptr;
    const auto n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return H2Error::library(static_cast<int>(n));
    if (n == 0) break;
    out_.insert(out_.end(), data, data + n);
  }
  return std::nullopt;
}

asio::awaitable<std::optional<H2Error>> H2Pump::flush() {
  for (;;) {
    if (auto e = collect()) co_return e;
    if (out_.empty()) co_return std::nullopt;
    auto written = co_await stream_.write_all(out_);
    // out_ is cleared even after a failed write, so the next collect starts from empty.
    out_.clear();
    if (!written) co_return H2Error::io(written.error());
  }
}

asio::awaitable<std::optional<H2Error>> H2Pump::read_loop() {
  for (;;) {
    auto chunk = co_await stream_.read_chunk();
    if (!chunk) co_return H2Error::io(chunk.error());
    // An empty chunk is the stream's end; it is an error only while the owner still has open
    // streams.
    if (chunk->empty()) {
      if (has_open_work_ && has_open_work_())
        co_return H2Error::closed("connection closed by peer with open streams");
      co_return std::nullopt;
    }
    const auto rv = nghttp2_session_mem_recv(session_, chunk->data(), chunk->size());
    if (rv < 0) co_return H2Error::library(static_cast<int>(rv));
    // Acknowledgements and window updates may now be queued.
    wake_.notify();
  }
}

asio::awaitable<std::optional<H2Error>> H2Pump::write_loop() {
  for (;;) {
    if (auto e = collect()) co_return e;
    if (out_.empty()) {
      // The loop ends once stop was called, or once the session wants neither to read nor to
      // write, e.g. after a GOAWAY is sent with no stream left.
      if (stopping_ || (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)))
        co_return std::nullopt;
      co_await wake_.wait();
      continue;
    }
    auto written = co_await stream_.write_all(out_);
    out_.clear();
    if (!written) co_return H2Error::io(written.error());
  }
}

asio::awaitable<std::optional<H2Error>> H2Pump::run() {
  using namespace asio::experimental::awaitable_operators;
  auto ended = co_await (read_loop() || write_loop());
  // Whichever loop finished first, its optional error is moved out as run's result.
  co_return std::visit([](auto& e) { return std::move(e); }, ended);
}

}  // namespace quenvex::transport::xhttp
