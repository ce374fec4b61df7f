/*
 * Turns ngtcp2's record of a close sent by the peer into one line of text. The line names a TLS
 * alert, a transport code or an application code, and appends the peer's reason phrase when one
 * was sent.
 */
#include "transport/quic/close_text.h"

#include <gnutls/gnutls.h>

#include <fmt/format.h>

namespace quenvex::transport::quic {

std::string describe_peer_close(const ngtcp2_connection_close_error& e) {
  std::string text;
  switch (e.type) {
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT:
      // QUIC crypto errors are NGTCP2_CRYPTO_ERROR with the TLS alert in the low byte; 0x128 gives
      // alert 40.
      if ((e.error_code & ~0xffULL) == NGTCP2_CRYPTO_ERROR) {
        const auto alert = static_cast<unsigned>(e.error_code & 0xff);
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        text = fmt::format("closed by peer: TLS alert {} ({})", alert, name ? name : "unknown");
      } else {
        text = fmt::format("closed by peer: transport error 0x{:x}", e.error_code);
      }
      break;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION:
      text = fmt::format("closed by peer: application error {}", e.error_code);
      break;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_VERSION_NEGOTIATION:
      // Version negotiation and idle close return fixed text and never add a reason.
      return "no QUIC version in common with the peer";
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE: return "timed out";
  }
  // The reason is not NUL-terminated, so it is appended by its length.
  if (e.reason != nullptr && e.reasonlen > 0) {
    text += ": ";
    text.append(reinterpret_cast<const char*>(e.reason), e.reasonlen);
  }
  return text;
}

}  // namespace quenvex::transport::quic
