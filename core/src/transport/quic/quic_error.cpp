#include "transport/quic/quic_error.h"

#include <fmt/format.h>

namespace quenvex::transport::quic {

std::string_view kind_name(QuicCarrierError::Kind kind) {
  switch (kind) {
    case QuicCarrierError::Kind::Endpoint: return "Endpoint";
    case QuicCarrierError::Kind::Connect: return "Connect";
    case QuicCarrierError::Kind::Tls: return "Tls";
    case QuicCarrierError::Kind::Stream: return "Stream";
    case QuicCarrierError::Kind::Read: return "Read";
    case QuicCarrierError::Kind::Write: return "Write";
  }
  return "Unknown";
}

namespace {
std::string_view display_area(QuicCarrierError::Kind kind) {
  switch (kind) {
    case QuicCarrierError::Kind::Endpoint: return "endpoint";
    case QuicCarrierError::Kind::Connect: return "connect";
    case QuicCarrierError::Kind::Tls: return "tls";
    case QuicCarrierError::Kind::Stream: return "stream";
    case QuicCarrierError::Kind::Read: return "read";
    case QuicCarrierError::Kind::Write: return "write";
  }
  return "unknown";
}
}  // namespace

std::string QuicCarrierError::display() const {
  return fmt::format("quic carrier {} error: {}", display_area(kind_), text_);
}

std::string QuicCarrierError::debug() const {
  return fmt::format("{}({})", kind_name(kind_), quoted(text_));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quenvex::transport::quic
