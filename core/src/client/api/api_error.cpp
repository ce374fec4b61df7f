/*
 * Builds the two text forms of ApiError. display() puts a fixed prefix for the kind before the
 * cause's own display text. debug() wraps the cause's debug text in the kind's name. Both read the
 * cause through text(), io_error() and proxy_error(), of which exactly one is non-null for any
 * variant alternative.
 */
#include "client/api/api_error.h"

#include <string_view>

namespace quenvex::client::api {
namespace {

std::string_view display_prefix(ApiError::Kind kind) {
  switch (kind) {
    case ApiError::Kind::Endpoint: return "api endpoint error: ";
    case ApiError::Kind::Connect: return "api connect error: ";
    case ApiError::Kind::Stream: return "api stream error: ";
    case ApiError::Kind::Io: return "api IO error: ";
    case ApiError::Kind::Proxy: return "api proxy error: ";
    case ApiError::Kind::Protocol: return "api protocol error: ";
  }
  // Reached only for a value outside the six enumerators, which the switch does not cover.
  return "api error: ";
}

std::string_view kind_name(ApiError::Kind kind) {
  switch (kind) {
    case ApiError::Kind::Endpoint: return "Endpoint";
    case ApiError::Kind::Connect: return "Connect";
    case ApiError::Kind::Stream: return "Stream";
    case ApiError::Kind::Io: return "Io";
    case ApiError::Kind::Proxy: return "Proxy";
    case ApiError::Kind::Protocol: return "Protocol";
  }
  return "Unknown";
}

}  // namespace

std::string ApiError::display() const {
  std::string out(display_prefix(kind_));
  if (auto* t = text()) return out + *t;
  if (auto* e = io_error()) return out + e->display();
  if (auto* e = proxy_error()) return out + e->display();
  return out;
}

std::string ApiError::debug() const {
  std::string inner;
  // Text causes are quoted, giving Protocol("invalid HTTP method"); Io and Proxy causes supply
  // their own debug form.
  if (auto* t = text()) inner = transport::debug_quoted(*t);
  if (auto* e = io_error()) inner = e->debug();
  if (auto* e = proxy_error()) inner = e->debug();
  return std::string(kind_name(kind_)) + "(" + inner + ")";
}

}  // namespace quenvex::client::api
