#pragma once
// The head of a tunnel's HTTP/2 request. The body is streamed: there is no
// content length.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/peer_constants.h"
#include "transport/xhttp/xhttp_error.h"

namespace quenvex::transport::xhttp {

struct RequestHead {
  std::string method;
  std::string scheme;
  std::string authority;
  std::string path;
  // Regular headers in the order they are sent, after the pseudo-headers.
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr std::string_view kFallbackUserAgent = "Mozilla/5.0";

// POST https://authority/path with the carrier's fixed headers; a tunnel's
// path is kXhttpTunnelPath. Fails with
// Http when the authority or the path cannot form an https URI.
XhttpResult<RequestHead> build_post_request(std::string_view authority, std::string_view user_agent,
                                            std::string_view path);

}  // namespace quenvex::transport::xhttp
