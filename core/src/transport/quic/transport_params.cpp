#include "transport/quic/transport_params.h"

namespace quenvex::transport::quic {

void choose_settings(ngtcp2_settings& settings, ngtcp2_tstamp now) {
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now;
  // CUBIC: the well-tried choice on lossy consumer paths.
  settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
  // 1452 fits the usual 1500-byte path inside IPv6 + UDP; larger sizes are
  // left to ngtcp2's path MTU discovery.
  settings.max_tx_udp_payload_size = 1452;
  // Windows start at the transport parameters below and grow with the
  // measured rate, so one fast tunnel is not held to its first window while
  // a slow one never ties up much memory.
  settings.max_window = 64 * 1024 * 1024;
  settings.max_stream_window = 32 * 1024 * 1024;
  // The tunnel gives a connect attempt 2 s; ngtcp2's own limit is only a
  // backstop for callers without one.
  settings.handshake_timeout = 10 * NGTCP2_SECONDS;
}

void choose_transport_params(ngtcp2_transport_params& params, Role role) {
  ngtcp2_transport_params_default(&params);
  // Start windows large enough for a few hundred MB/s at loopback-to-metro
  // round trips; auto-tuning raises them further (see max_window above).
  params.initial_max_data = 16 * 1024 * 1024;
  params.initial_max_stream_data_bidi_local = 8 * 1024 * 1024;
  params.initial_max_stream_data_bidi_remote = 8 * 1024 * 1024;
  params.initial_max_stream_data_uni = 256 * 1024;
  if (role == Role::Client) {
    // A carrier connection carries streams the client opens; the server
    // may open a few unidirectional control streams, which are left unread.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 3;
  } else {
    // One tunnel is one stream; 100 leaves room for clients that open
    // several tunnels on one connection.
    params.initial_max_streams_bidi = 100;
    params.initial_max_streams_uni = 3;
  }
  // 30 s without a packet ends the connection: longer than the keep-alive
  // interval, shorter than a request's 45 s limit, so a dead path is noticed
  // while the request can still fail over.
  params.max_idle_timeout = 30 * NGTCP2_SECONDS;
  // The client's socket is bound by the port rule; it never migrates.
  params.disable_active_migration = 1;
}

}  // namespace quenvex::transport::quic
