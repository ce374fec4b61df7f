#pragma once
// Moves frames between an nghttp2 session and the decoy TLS record stream,
// in both directions at once, until the session has nothing left to do,
// the stream ends or fails. Shared by the client carrier and the testbed's
// server role.
#include <functional>
#include <optional>

#include <nghttp2/nghttp2.h>

#include "runtime/signal.h"
#include "transport/tls/tls_async_stream.h"
#include "transport/xhttp/xhttp_error.h"

namespace quenvex::transport::xhttp {

class H2Pump {
 public:
  H2Pump(nghttp2_session* session, tls::TlsAsyncStream& stream, const asio::any_io_executor& ex);

  // New output may be queued in the session.
  void wake() { wake_.notify(); }
  // Ends the run once the queued output is written.
  void stop() {
    stopping_ = true;
    wake_.notify();
  }

  // Writes what the session has queued (the client preface, SETTINGS).
  asio::awaitable<std::optional<H2Error>> flush();
  // nullopt for a normal end: the session finished, or the peer closed the
  // stream while nothing was open.
  asio::awaitable<std::optional<H2Error>> run();

  // Set by the owner: whether an end of the stream now cuts something off.
  void set_open_work(std::function<bool()> has_open_work) { has_open_work_ = std::move(has_open_work); }

 private:
  asio::awaitable<std::optional<H2Error>> read_loop();
  asio::awaitable<std::optional<H2Error>> write_loop();
  std::optional<H2Error> collect();

  nghttp2_session* session_;
  tls::TlsAsyncStream& stream_;
  runtime::Signal wake_;
  bool stopping_ = false;
  Bytes out_;
  std::function<bool()> has_open_work_;
};

}  // namespace quenvex::transport::xhttp
