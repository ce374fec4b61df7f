/*
 * Queues the local SETTINGS and opens the connection receive window from peer_constants.h; both
 * nghttp2 calls only queue frames for the pump to write.
 */
#include "transport/xhttp/nghttp2_glue.h"

#include <vector>

#include "transport/peer_constants.h"

namespace quenvex::transport::xhttp {

int announce_windows(nghttp2_session* session, std::uint32_t max_streams) {
  std::vector<nghttp2_settings_entry> settings;
  // Zero leaves MAX_CONCURRENT_STREAMS out of the SETTINGS frame.
  if (max_streams > 0)
    settings.push_back({.settings_id = NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, .value = max_streams});
  settings.push_back({.settings_id = NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, .value = kH2StreamWindow});
  if (int rv = nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size()); rv != 0)
    return rv;
  // Stream id 0 is the connection itself.
  return nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kH2ConnectionWindow);
}

}  // namespace quenvex::transport::xhttp
