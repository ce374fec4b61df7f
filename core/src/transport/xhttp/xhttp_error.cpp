/*
 * Turns the carrier's errors into text. H2Error's factories set a kind and a message. The reset
 * and GOAWAY factories also keep the numeric HTTP/2 code and name it through h2_error_code_name.
 * XhttpError's display and debug pick a prefix by the alternative its variant holds.
 */
#include "transport/xhttp/xhttp_error.h"

#include <array>

#include <fmt/format.h>
#include <nghttp2/nghttp2.h>

namespace quenvex::transport::xhttp {

namespace {

std::string_view kind_name(H2Error::Kind kind) {
  switch (kind) {
    case H2Error::Kind::Io: return "Io";
    case H2Error::Kind::Protocol: return "Protocol";
    case H2Error::Kind::Reset: return "Reset";
    case H2Error::Kind::GoAway: return "GoAway";
    case H2Error::Kind::Closed: return "Closed";
  }
  // Reached only for a value outside the five enumerators, for example one made by a cast; such a
  // value is named Closed.
  return "Closed";
}

}  // namespace

std::string h2_error_code_name(std::uint32_t code) {
  static constexpr std::array<std::string_view, 14> kNames = {"NO_ERROR",
                                                              "PROTOCOL_ERROR",
                                                              "INTERNAL_ERROR",
                                                              "FLOW_CONTROL_ERROR",
                                                              "SETTINGS_TIMEOUT",
                                                              "STREAM_CLOSED",
                                                              "FRAME_SIZE_ERROR",
                                                              "REFUSED_STREAM",
                                                              "CANCEL",
                                                              "COMPRESSION_ERROR",
                                                              "CONNECT_ERROR",
                                                              "ENHANCE_YOUR_CALM",
                                                              "INADEQUATE_SECURITY",
                                                              "HTTP_1_1_REQUIRED"};
  // Codes 0 to 13 index the table directly, in numeric code order. Any larger code, such as 16,
  // formats in hex as "unknown error code 0x10".
  if (code < kNames.size()) return std::string(kNames[code]);
  return fmt::format("unknown error code {:#x}", code);
}

H2Error H2Error::io(const IoError& e) { return {Kind::Io, fmt::format("I/O error: {}", e.display())}; }

// Errors reported by the HTTP/2 library are classed as Protocol, with the library's own message
// text.
H2Error H2Error::library(int nghttp2_code) {
  return {Kind::Protocol, fmt::format("protocol error: {}", nghttp2_strerror(nghttp2_code))};
}

H2Error H2Error::reset(std::uint32_t error_code) {
  H2Error e{Kind::Reset, fmt::format("stream reset by peer: {}", h2_error_code_name(error_code))};
  // Set after construction because the constructor takes only kind and text; the defaulted
  // operator== compares this code too.
  e.error_code_ = error_code;
  return e;
}

H2Error H2Error::go_away(std::uint32_t error_code) {
  H2Error e{Kind::GoAway, fmt::format("connection going away: GOAWAY {}", h2_error_code_name(error_code))};
  e.error_code_ = error_code;
  return e;
}

std::string H2Error::debug() const { return fmt::format("{}({})", kind_name(kind_), debug_quoted(text_)); }

std::string XhttpError::display() const {
  if (auto* t = std::get_if<tls::TlsError>(&cause_)) return fmt::format("TLS stream error: {}", t->display());
  if (auto* h = std::get_if<H2Error>(&cause_)) return fmt::format("HTTP/2 error: {}", h->display());
  // Neither a TLS nor an H2 error matched, so the remaining alternative, HttpError, is read.
  return fmt::format("HTTP error: {}", std::get<HttpError>(cause_).text);
}

std::string XhttpError::debug() const {
  if (auto* t = std::get_if<tls::TlsError>(&cause_)) return fmt::format("TlsStream({})", t->debug());
  if (auto* h = std::get_if<H2Error>(&cause_)) return fmt::format("H2({})", h->debug());
  return fmt::format("Http({})", debug_quoted(std::get<HttpError>(cause_).text));
}

}  // namespace quenvex::transport::xhttp
