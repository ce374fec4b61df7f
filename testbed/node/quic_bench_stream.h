#pragma once
// The node's side of the throughput benchmark, served on each client-opened
// bidirectional stream in place of the echo. On the stream:
//   client -> node: 8 bytes, big-endian: how many bytes the node is to send;
//                   then any number of bytes, which the node drops; then FIN.
//   node -> client: that many filler bytes; once the client's FIN is in,
//                   8 bytes, big-endian: the node process's CPU time in
//                   microseconds since the stream's first byte; then FIN.
// So one stream measures either direction, and the client learns what the
// transfer cost the node.
#include <array>
#include <cstdint>

#include "transport/quic/quic_engine.h"

namespace quenvex::testbed {

inline constexpr std::size_t kBenchHeaderSize = 8;

class QuicBenchStream {
 public:
  // Reads what arrived and queues what may go out; call after every change.
  void serve(transport::quic::QuicEngine& engine, std::int64_t id);

 private:
  void take_header(ByteView& data);
  void send_filler(transport::quic::QuicEngine& engine, std::int64_t id);

  std::array<std::uint8_t, kBenchHeaderSize> header_{};
  std::size_t header_len_ = 0;
  std::uint64_t to_send_ = 0;
  std::uint64_t cpu_start_us_ = 0;
  bool started_ = false;
};

// A number as the exchange carries it: 8 bytes, big-endian.
std::array<std::uint8_t, 8> bench_number(std::uint64_t v);

// This process's CPU time (user and system, all threads) in microseconds.
std::uint64_t process_cpu_us();

}  // namespace quenvex::testbed
