/*
 * Names the I/O error kinds and gives some of them a standard text. Turns asio and system error
 * codes into an IoError. Renders the debug form with the message quoted and escaped.
 */
#include "transport/connection/io_error.h"

#include <cerrno>

#include <fmt/format.h>
#include <asio/error.hpp>

namespace quenvex::transport {

// Every enumerator has a case; the return after the switch covers a value outside the enum.
std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::Other: return "Other";
  }
  return "Other";
}

namespace {

// Only five kinds have a text of their own; any other kind built with the one-argument constructor
// reads "other error".
std::string_view standard_text(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::UnexpectedEof: return "failed to fill whole buffer";
    case IoErrorKind::WriteZero: return "failed to write whole buffer";
    case IoErrorKind::NotConnected: return "not connected";
    case IoErrorKind::TimedOut: return "timed out";
    case IoErrorKind::InvalidData: return "invalid data";
    default: return "other error";
  }
}

// Both EACCES and EPERM map to PermissionDenied, and any code not listed becomes Other. So
// WouldBlock, InvalidData, WriteZero and UnexpectedEof never come from this mapping.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    default: return IoErrorKind::Other;
  }
}

}  // namespace

IoError::IoError(IoErrorKind kind) : kind_(kind), message_(standard_text(kind)) {}

IoError IoError::from(const std::error_code& ec) {
  // End of stream is tested first, so it gets the standard UnexpectedEof text instead of the
  // system's message.
  if (ec == asio::error::eof) return IoError(IoErrorKind::UnexpectedEof);
  // These three categories hold errno values, so their codes go through kind_of_errno. A code of
  // any other category becomes Other and keeps its own message.
  if (ec.category() == asio::error::get_system_category() || ec.category() == std::system_category() ||
      ec.category() == std::generic_category())
    return IoError(kind_of_errno(ec.value()), ec.message());
  return IoError(IoErrorKind::Other, ec.message());
}

// For example, TimedOut with the message "a<tab>b" prints as TimedOut("a\tb").
std::string IoError::debug() const { return fmt::format("{}({})", kind_name(kind_), debug_quoted(message_)); }

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace quenvex::transport
