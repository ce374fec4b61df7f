#include "node/decoy_fault.h"

#include <array>
#include <utility>

namespace quenvex::testbed {

namespace {

using transport::IoResult;

constexpr std::array<std::pair<NodeFault, std::string_view>, 12> kNames = {{
    {NodeFault::None, "none"},
    {NodeFault::BadSkeTag, "bad-ske-tag"},
    {NodeFault::ShortSke, "short-ske"},
    {NodeFault::ServerHelloVersion0302, "server-hello-0302"},
    {NodeFault::MalformedCertificate, "malformed-certificate"},
    {NodeFault::AlertRecord, "alert-record"},
    {NodeFault::WrongFinished, "wrong-finished"},
    {NodeFault::CloseAfterClientHello, "close-after-client-hello"},
    {NodeFault::Silent, "silent"},
    {NodeFault::Goaway, "goaway"},
    {NodeFault::GoawayRefusing, "goaway-refusing"},
    {NodeFault::AbruptClose, "abrupt-close"},
}};

// The server's records in order: ServerHello, Certificate, ServerKeyExchange,
// ServerHelloDone, ChangeCipherSpec, Finished.
enum RecordIndex { kServerHello = 0, kCertificate = 1, kSke = 2, kFinished = 5, kHandshakeRecords = 6 };

void set_payload(Bytes& record, ByteView payload) {
  record.resize(5);
  record[3] = static_cast<std::uint8_t>(payload.size() >> 8);
  record[4] = static_cast<std::uint8_t>(payload.size());
  record.insert(record.end(), payload.begin(), payload.end());
}

class FaultTransport final : public transport::Transport {
 public:
  FaultTransport(std::unique_ptr<Transport> inner, NodeFault fault)
      : inner_(std::move(inner)), fault_(fault) {}

  asio::awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    return inner_->read_some(buf);
  }

  asio::awaitable<IoResult<std::size_t>> write_some(ByteView data) override {
    if (sent_ >= kHandshakeRecords) co_return co_await inner_->write_some(data);
    pending_.insert(pending_.end(), data.begin(), data.end());
    // Records are rewritten whole, so gather until each one is complete.
    while (pending_.size() >= 5) {
      const std::size_t len = 5 + ((std::size_t{pending_[3]} << 8) | pending_[4]);
      if (pending_.size() < len) break;
      Bytes record(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(len));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(len));
      if (fault_ == NodeFault::CloseAfterClientHello) {
        inner_->close();
        co_return std::unexpected(
            transport::IoError(transport::IoErrorKind::ConnectionAborted, "fault: closed"));
      }
      rewrite(record, sent_++);
      if (auto r = co_await transport::write_all(*inner_, record); !r) co_return std::unexpected(r.error());
    }
    co_return data.size();
  }

  asio::awaitable<IoResult<void>> shutdown() override { return inner_->shutdown(); }
  void close() override { inner_->close(); }

 private:
  void rewrite(Bytes& record, int index) const {
    switch (fault_) {
      case NodeFault::BadSkeTag:
        if (index == kSke) record.back() ^= 0x01;
        break;
      case NodeFault::ShortSke:
        if (index == kSke) set_payload(record, Bytes(record.begin() + 5, record.begin() + 5 + 1 + 36));
        break;
      case NodeFault::ServerHelloVersion0302:
        if (index == kServerHello) record[6] = 0x02;
        break;
      case NodeFault::MalformedCertificate:
        if (index == kCertificate) set_payload(record, Bytes{0x00, 0x00, 0x05, 0x00, 0x00, 0x09, 0x00, 0x00});
        break;
      case NodeFault::AlertRecord:
        if (index == kServerHello) record = Bytes{0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
        break;
      case NodeFault::WrongFinished:
        if (index == kFinished) record.back() ^= 0x80;
        break;
      default: break;
    }
  }

  std::unique_ptr<Transport> inner_;
  NodeFault fault_;
  Bytes pending_;
  int sent_ = 0;
};

}  // namespace

std::optional<NodeFault> parse_fault(std::string_view name) {
  for (const auto& [fault, text] : kNames)
    if (text == name) return fault;
  return std::nullopt;
}

std::string_view fault_name(NodeFault fault) {
  for (const auto& [f, text] : kNames)
    if (f == fault) return text;
  return "none";
}

bool is_handshake_fault(NodeFault fault) {
  switch (fault) {
    case NodeFault::BadSkeTag:
    case NodeFault::ShortSke:
    case NodeFault::ServerHelloVersion0302:
    case NodeFault::MalformedCertificate:
    case NodeFault::AlertRecord:
    case NodeFault::WrongFinished:
    case NodeFault::CloseAfterClientHello: return true;
    default: return false;
  }
}

std::unique_ptr<transport::Transport> with_handshake_fault(std::unique_ptr<transport::Transport> inner,
                                                           NodeFault fault) {
  if (!is_handshake_fault(fault)) return inner;
  return std::make_unique<FaultTransport>(std::move(inner), fault);
}

}  // namespace quenvex::testbed
