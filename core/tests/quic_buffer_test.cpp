// The stream queues over recycled blocks: bytes come out in order across
// block boundaries, and a recycled block never holds bytes ngtcp2 may still
// resend.
#include <gtest/gtest.h>

#include <vector>

#include "transport/quic/send_queue.h"

namespace quenvex::test {
namespace {

using transport::quic::BlockBuffer;
using transport::quic::RecvQueue;
using transport::quic::SendQueue;

constexpr std::size_t kBlock = BlockBuffer::kBlockSize;

Bytes numbered(std::size_t n, std::size_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<std::uint8_t>((start + i) * 7 + (start + i) / 251);
  }
  return b;
}

Bytes gather(const ngtcp2_vec* v, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    out.insert(out.end(), v[i].base, v[i].base + v[i].len);
  }
  return out;
}

TEST(QuicSendQueue, AcknowledgedBlocksAreReusedWithoutTouchingUnacknowledgedBytes) {
  SendQueue q;
  const Bytes first = numbered(2 * kBlock + 100);
  q.push(ByteView(first).first(kBlock - 10));
  q.push(ByteView(first).subspan(kBlock - 10));  // crosses two block boundaries
  std::vector<ngtcp2_vec> v(16);
  const std::size_t count = q.unsent(v.data(), v.size());
  EXPECT_EQ(gather(v.data(), count), first);
  q.mark_sent(first.size());  // ngtcp2 now points into every piece
  EXPECT_EQ(q.unsent_bytes(), 0u);

  q.ack(kBlock + 5);  // frees the first block only
  const Bytes second = numbered(3 * kBlock, first.size());
  q.push(second);  // takes the freed block for new bytes
  EXPECT_EQ(q.unacked_bytes(), first.size() - kBlock - 5 + second.size());
  ASSERT_EQ(v[0].len, kBlock);
  EXPECT_EQ(gather(v.data() + 1, count - 1), Bytes(first.begin() + kBlock, first.end()))
      << "a block still awaiting acknowledgement was reused";

  const std::size_t later = q.unsent(v.data(), v.size());
  EXPECT_EQ(gather(v.data(), later), second);
  q.mark_sent(second.size());
  q.ack(q.unacked_bytes());
  EXPECT_EQ(q.unacked_bytes(), 0u);
  EXPECT_EQ(q.total(), first.size() + second.size());
}

void drain(RecvQueue& q, Bytes& buf, Bytes& out) {
  while (q.size() > 0) {
    const auto n = static_cast<std::ptrdiff_t>(q.read(buf));
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
}

TEST(QuicRecvQueue, ReadsComeOutInOrderWhateverTheSizes) {
  struct Case {
    std::size_t packet, read;
  };
  const Case cases[] = {{1400, 1000}, {1400, 65536}, {kBlock, 7}, {3 * kBlock + 1, kBlock}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "packet " << c.packet << ", read " << c.read);
    RecvQueue q;
    const Bytes in = numbered(5 * kBlock + 333);
    Bytes out;
    Bytes buf(c.read);
    for (std::size_t at = 0; at < in.size(); at += c.packet) {
      q.push(ByteView(in).subspan(at, std::min(c.packet, in.size() - at)));
      if ((at / c.packet) % 3 == 2) {  // the reader falls behind, then catches up
        drain(q, buf, out);
      }
    }
    drain(q, buf, out);
    EXPECT_EQ(out, in);
    q.push(ByteView(in).first(10));  // a drained queue starts afresh
    EXPECT_EQ(q.read(buf), std::min<std::size_t>(10, c.read));
  }
}

// The node's relay drains megabytes at a time, so hundreds of blocks go back
// to the spares at once and come out again, in another order, for new bytes.
TEST(QuicRecvQueue, ADeepBacklogDrainedAndRefilledKeepsItsBytesInOrder) {
  RecvQueue q;
  const std::size_t backlog = (BlockBuffer::kMaxSpare + 40) * kBlock + 777;
  Bytes buf(2 * 1024 * 1024);
  for (std::size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Bytes in = numbered(backlog, round * backlog);
    for (std::size_t at = 0; at < in.size(); at += 1400) {
      q.push(ByteView(in).subspan(at, std::min<std::size_t>(1400, in.size() - at)));
    }
    Bytes out;
    // Half, then a refill behind what is left, then the rest.
    while (out.size() < in.size() / 2) {
      const auto n = static_cast<std::ptrdiff_t>(q.read(buf));
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    const Bytes more = numbered(kBlock * 3, 99);
    q.push(more);
    Bytes tail;
    drain(q, buf, tail);
    out.insert(out.end(), tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(more.size()));
    EXPECT_EQ(out, in);
    EXPECT_EQ(Bytes(tail.end() - static_cast<std::ptrdiff_t>(more.size()), tail.end()), more);
  }
}

}  // namespace
}  // namespace quenvex::test
