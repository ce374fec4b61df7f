#include "node/h2_relay_handler.h"

namespace quenvex::testbed {

namespace {

// Writes the relay's answer into the response body while the stream lives.
// The response's headers wait for the relay's first bytes (its VLESS answer)
// or its end, so both leave in one write and the client wakes once for them.
class StreamSink final : public RelaySink {
 public:
  explicit StreamSink(ServerStream& stream) : stream_(&stream) {
    stream.taken = [this] { taken(); };  // the stream's handler keeps this sink alive
  }
  void send(Bytes chunk) override {
    if (!stream_) return;
    stream_->respond(200);  // once
    stream_->write(std::move(chunk));
  }
  void consumed(std::size_t n) override {
    if (stream_) stream_->release(n);
  }
  std::size_t unsent() const override { return stream_ ? stream_->unsent() : 0; }
  void finish() override { end(); }
  void abort() override { end(); }  // the server has no reset; ending is enough for the tests
  void detach() { stream_ = nullptr; }

 private:
  void end() {
    if (stream_ && !ended_) {
      stream_->respond(200);
      stream_->end();
    }
    ended_ = true;
  }
  ServerStream* stream_;
  bool ended_ = false;
};

// One stream as one relay session.
class Tunnel final : public H2StreamHandler {
 public:
  Tunnel(std::shared_ptr<StreamSink> sink, std::shared_ptr<Relay::Session> session)
      : sink_(std::move(sink)), session_(std::move(session)) {}
  void on_data(ServerStream&, ByteView data) override { session_->on_chunk(data); }
  bool releases_window() const override { return true; }
  void on_request_end(ServerStream&) override { session_->on_end(); }
  void on_close(ServerStream&) override {
    sink_->detach();
    session_->on_close();
  }

 private:
  std::shared_ptr<StreamSink> sink_;
  std::shared_ptr<Relay::Session> session_;
};

}  // namespace

std::unique_ptr<H2StreamHandler> H2RelayHandler::on_request(ServerStream& stream) {
  if (!accept_tunnel(stream, false)) return nullptr;
  auto sink = std::make_shared<StreamSink>(stream);
  auto session = relay_->open(ex_, sink);
  return std::make_unique<Tunnel>(std::move(sink), std::move(session));
}

}  // namespace quenvex::testbed
