#pragma once
// The transport parameters and settings of every QUIC connection we make
// or serve. ngtcp2 has no defaults for these; the reasons are next to the
// values in transport_params.cpp.
#include <cstdint>

#include <ngtcp2/ngtcp2.h>

namespace quenvex::transport::quic {

enum class Role { Client, Server };

void choose_settings(ngtcp2_settings& settings, ngtcp2_tstamp now);
void choose_transport_params(ngtcp2_transport_params& params, Role role);

// Keep-alive for an idle tunnel, set once the connection exists.
inline constexpr ngtcp2_duration kKeepAlive = 10 * NGTCP2_SECONDS;
// Bytes a stream may hold written but unacknowledged before a writer waits.
inline constexpr std::uint64_t kStreamSendBacklog = 8 * 1024 * 1024;
// Of those, bytes not yet handed to ngtcp2: kept small so a packet is built
// from bytes written moments ago and still in the cache, not megabytes back.
inline constexpr std::uint64_t kStreamUnsentBacklog = 1024 * 1024;

}  // namespace quenvex::transport::quic
