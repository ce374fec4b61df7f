/*
 * Checks the parts of a tunnel's HTTP/2 POST request and builds its head. build_post_request
 * checks the authority first and then the path, each against a fixed byte set, so a request bad in
 * both reports the authority. It then fills a RequestHead with a fixed method, scheme and three
 * fixed headers, plus the user agent. The user agent is swapped for kFallbackUserAgent when it
 * holds a byte not allowed in a header value.
 */
#include "transport/xhttp/request.h"

#include <algorithm>
#include <cstring>

namespace quenvex::transport::xhttp {

namespace {

// std::strchr also matches the string's terminating null, so this returns true for '\0'; that is
// why both callers reject '\0' themselves.
bool unreserved_or_sub_delim(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-._~!$&'()*+,;=%", c) != nullptr;
}

// RFC 3986 host and port; an https URI needs a non-empty host (RFC 9110).
bool valid_authority(std::string_view a) {
  if (a.empty()) return false;
  return std::all_of(a.begin(), a.end(), [](char c) {
    return c != '\0' && (unreserved_or_sub_delim(c) || c == ':' || c == '[' || c == ']');
  });
}

bool valid_path(std::string_view p) {
  // A path must start with '/': "x" and "" fail here, "/a?b" passes, and a space anywhere fails.
  if (p.empty() || p.front() != '/') return false;
  return std::all_of(p.begin(), p.end(), [](char c) {
    return c != '\0' && (unreserved_or_sub_delim(c) || c == ':' || c == '@' || c == '/' || c == '?');
  });
}

// Tab, visible ASCII and any byte from 0x80 on may travel in a header value.
bool valid_header_value(std::string_view v) {
  // An empty value passes because all_of over no bytes is true; DEL and control bytes other than
  // tab fail.
  return std::all_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == 0x09 || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
  });
}

}  // namespace

XhttpResult<RequestHead> build_post_request(std::string_view authority, std::string_view user_agent,
                                            std::string_view path) {
  if (!valid_authority(authority)) return std::unexpected(XhttpError::http("invalid uri authority"));
  if (!valid_path(path)) return std::unexpected(XhttpError::http("invalid uri path"));
  // The fallback replaces the whole user agent, so a single newline discards the given string
  // entirely rather than stripping the byte.
  RequestHead head{
      .method = "POST",
      .scheme = "https",
      .authority = std::string(authority),
      .path = std::string(path),
      .headers = {{"content-type", "application/octet-stream"},
                  {"accept", "application/octet-stream"},
                  {"accept-encoding", "identity"},
                  {"user-agent",
                   std::string(valid_header_value(user_agent) ? user_agent : kFallbackUserAgent)}},
  };
  return head;
}

}  // namespace quenvex::transport::xhttp
