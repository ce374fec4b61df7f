/*
 * Turns a QuicCarrierError into text: kind_name gives the enum's name, display_area the lower-case
 * area name, and display and debug build the two strings from these. For example, Kind::Tls with
 * text "x" displays as "quic carrier tls error: x".
 */
#include "transport/quic/quic_error.h"

#include "transport/connection/io_error.h"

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
  // Reached only for a value outside the six enumerators, such as one cast from an integer.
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
  // The text passes through debug_quoted, so the result reads like Tls("x").
  return fmt::format("{}({})", kind_name(kind_), transport::debug_quoted(text_));
}

}  // namespace quenvex::transport::quic
