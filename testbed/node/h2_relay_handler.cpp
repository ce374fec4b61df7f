#include "node/h2_relay_handler.h"

namespace quenvex::testbed {

namespace {

// Writes the relay's answer into the response body while the stream lives.
class StreamSink final : public RelaySink {
 public:
  explicit StreamSink(ServerStream& stream) : stream_(&stream) {}
  void send(Bytes chunk) override {
    if (stream_) stream_->write(chunk);
  }
  void finish() override { end(); }
  void abort() override { end(); }  // the server has no reset; ending is enough for the tests
  void detach() { stream_ = nullptr; }

 private:
  void end() {
    if (stream_ && !ended_) stream_->end();
    ended_ = true;
  }
  ServerStream* stream_;
  bool ended_ = false;
};

struct Tunnel {
  std::shared_ptr<StreamSink> sink;
  std::shared_ptr<Relay::Session> session;
};

Tunnel* tunnel_of(ServerStream& stream) { return static_cast<Tunnel*>(stream.user.get()); }

}  // namespace

void H2RelayHandler::on_request(ServerStream& stream) {
  if (stream.method != "POST" || stream.path != "/") {
    stream.respond(404);
    stream.end();
    return;
  }
  stream.respond(200);
  auto sink = std::make_shared<StreamSink>(stream);
  auto session = relay_->open(ex_, sink);
  stream.user = std::make_shared<Tunnel>(Tunnel{std::move(sink), std::move(session)});
}

void H2RelayHandler::on_data(ServerStream& stream, ByteView data) {
  if (auto* t = tunnel_of(stream)) t->session->on_chunk(data);
}

void H2RelayHandler::on_request_end(ServerStream& stream) {
  if (auto* t = tunnel_of(stream)) t->session->on_end();
}

void H2RelayHandler::on_close(ServerStream& stream) {
  if (auto* t = tunnel_of(stream)) {
    t->sink->detach();
    t->session->on_close();
  }
}

}  // namespace quenvex::testbed
