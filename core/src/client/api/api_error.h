#pragma once
// The error of both API clients: six kinds with fixed display texts.
#include <expected>
#include <string>
#include <variant>

#include "client/client/client_error.h"
#include "transport/connection/io_error.h"

namespace quenvex::client::api {

class ApiError {
 public:
  enum class Kind { Endpoint, Connect, Stream, Io, Proxy, Protocol };

  static ApiError endpoint(std::string text) { return {Kind::Endpoint, std::move(text)}; }
  static ApiError connect(std::string text) { return {Kind::Connect, std::move(text)}; }
  static ApiError stream(std::string text) { return {Kind::Stream, std::move(text)}; }
  static ApiError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
  static ApiError io(transport::IoError e) { return ApiError(Kind::Io, std::move(e)); }
  static ApiError proxy(ClientError e) { return ApiError(Kind::Proxy, std::move(e)); }

  Kind kind() const { return kind_; }
  // The carried text of the text kinds (empty for Io and Proxy).
  const std::string* text() const { return std::get_if<std::string>(&cause_); }
  const transport::IoError* io_error() const { return std::get_if<transport::IoError>(&cause_); }
  const ClientError* proxy_error() const { return std::get_if<ClientError>(&cause_); }

  // "api protocol error: invalid HTTP method" and so on.
  std::string display() const;
  // The kind's name and the cause's debug text: Protocol("invalid HTTP method").
  std::string debug() const;

 private:
  using Cause = std::variant<std::string, transport::IoError, ClientError>;
  ApiError(Kind kind, Cause cause) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  Cause cause_;
};

template <typename T>
using ApiResult = std::expected<T, ApiError>;

}  // namespace quenvex::client::api
