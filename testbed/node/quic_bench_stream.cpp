/*
 * Serves one benchmark stream: serve collects the 8-byte size header as it trickles in and drops
 * every later byte, then queues filler from a 256 KiB table while at most 8 MiB stays
 * unacknowledged. Once the client's FIN is in and all filler is queued, it writes the process CPU
 * time since the stream started as the trailer and finishes the stream.
 */
#include "node/quic_bench_stream.h"

#include <time.h>

#include <algorithm>

namespace quenvex::testbed {

namespace {
// Filler the node keeps unacknowledged at most; more waits for acks.
constexpr std::uint64_t kSendBacklog = 8 * 1024 * 1024;
constexpr std::size_t kChunk = 256 * 1024;

const std::array<std::uint8_t, kChunk>& filler() {
  static const auto bytes = [] {
    std::array<std::uint8_t, kChunk> b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return b;
  }();
  return bytes;
}

}  // namespace

std::array<std::uint8_t, 8> bench_number(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  // Fills from the last byte back, shifting 8 bits each step: 0x0102 gives 00 00 00 00 00 00 01
  // 02.
  for (int i = 7; i >= 0; --i, v >>= 8) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return out;
}

std::uint64_t process_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void QuicBenchStream::take_header(ByteView& data) {
  // The header may arrive split: 3 bytes then 10 take 3, then 5, leaving 5 in `data`.
  const std::size_t n = std::min(data.size(), kBenchHeaderSize - header_len_);
  std::copy_n(data.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(header_len_));
  header_len_ += n;
  data = data.subspan(n);
  if (header_len_ == kBenchHeaderSize) {
    // Big-endian: each byte shifts the total up by 8 bits.
    for (const std::uint8_t b : header_) to_send_ = (to_send_ << 8) | b;
  }
}

void QuicBenchStream::send_filler(transport::quic::QuicEngine& engine, std::int64_t id) {
  // Checked before each write, so unacked may pass the backlog by less than one chunk; the rest
  // goes on a later serve once acks arrive.
  while (to_send_ > 0 && engine.status(id).unacked < kSendBacklog) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to_send_, kChunk));
    engine.write(id, ByteView(filler().data(), n));
    to_send_ -= n;
  }
}

void QuicBenchStream::serve(transport::quic::QuicEngine& engine, std::int64_t id) {
  const auto s = engine.status(id);
  if (s.finished) return;
  if (!started_ && (s.readable > 0 || s.fin_received)) {
    started_ = true;
    cpu_start_us_ = process_cpu_us();
  }
  std::array<std::uint8_t, 65536> scratch;  // filled before it is read
  while (engine.status(id).readable > 0) {
    ByteView data(scratch.data(), engine.read(id, scratch));
    if (header_len_ < kBenchHeaderSize) take_header(data);
  }
  send_filler(engine, id);
  // A FIN before a complete header leaves to_send_ at zero, so the trailer goes out at once.
  if (s.fin_received && to_send_ == 0) {
    const auto trailer = bench_number(process_cpu_us() - cpu_start_us_);
    engine.write(id, trailer);
    engine.finish(id);
  }
}

}  // namespace quenvex::testbed
