#pragma once
// The I/O error of the carriers: a kind the callers branch on and a text for
// the logs. Socket failures keep the system's own text.
#include <string>
#include <string_view>
#include <system_error>

namespace quenvex::transport {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  UnexpectedEof,
  Other,
};

std::string_view kind_name(IoErrorKind kind);

class IoError {
 public:
  IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  // The kind's standard text ("failed to fill whole buffer", ...).
  explicit IoError(IoErrorKind kind);
  // Maps a socket or system error onto a kind, keeping the system's text.
  static IoError from(const std::error_code& ec);

  IoErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  std::string display() const { return message_; }
  // Kind and text: UnexpectedEof("failed to fill whole buffer").
  std::string debug() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoErrorKind kind_;
  std::string message_;
};

// A text quoted and escaped as debug forms show it.
std::string debug_quoted(std::string_view text);

}  // namespace quenvex::transport
