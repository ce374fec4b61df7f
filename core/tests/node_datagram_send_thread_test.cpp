// The QUIC test node's datagram send thread over loopback UDP: batches that
// go inline (small, nothing queued) and batches queued behind a busy sender
// arrive whole and in write order, also when more batches are written than
// there are buffers, so the writer waits for one to come back.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "node/datagram_send_thread.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::testbed {
namespace {

using transport::quic::UdpSocket;
using Endpoint = UdpSocket::Endpoint;

// Datagram i of a run carries its index in its first four bytes.
void fill(std::span<std::uint8_t> out, std::uint32_t index, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(index * 31 + i);
  std::memcpy(out.data(), &index, sizeof index);
}

TEST(NodeDatagramSendThread, BatchesArriveWholeAndInWriteOrder) {
  asio::io_context io;
  UdpSocket sender_socket(io.get_executor());
  UdpSocket receiver(io.get_executor());
  const auto loopback = asio::ip::make_address("127.0.0.1");
  ASSERT_FALSE(sender_socket.bind({loopback, 0}));
  ASSERT_FALSE(receiver.bind({loopback, 0}));
  const Endpoint to = receiver.local_endpoint();

  // Sizes in datagrams: small ones go inline when the sender is idle, large
  // ones are queued; 3 × kBuffers large batches make the writer wait.
  constexpr std::size_t kSegment = 1200;
  std::vector<std::size_t> batches = {1, 2};
  for (std::size_t i = 0; i < 3 * DatagramSendThread::kBuffers; ++i) batches.push_back(i % 5 == 4 ? 1 : 20);
  batches.push_back(3);

  std::uint32_t written = 0;
  std::vector<std::uint32_t> received;
  auto drain = [&] {
    receiver.drain([&](const Endpoint&, ByteView d) {
      ASSERT_EQ(d.size(), kSegment);
      std::uint32_t index = 0;
      std::memcpy(&index, d.data(), sizeof index);
      Bytes expected(kSegment);
      fill(expected, index, kSegment);
      EXPECT_TRUE(std::equal(d.begin(), d.end(), expected.begin())) << "datagram " << index;
      received.push_back(index);
    });
  };
  {
    DatagramSendThread thread(sender_socket);
    for (const std::size_t count : batches) {
      auto buffer = thread.next_buffer();
      ASSERT_GE(buffer.size(), count * kSegment);
      for (std::size_t i = 0; i < count; ++i) fill(buffer.subspan(i * kSegment), written++, kSegment);
      thread.send(to, count * kSegment, kSegment);
      drain();  // keeps the receive queue short
    }
    for (int tries = 0; tries < 200 && received.size() < written; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      drain();
    }
  }
  ASSERT_EQ(received.size(), written);
  for (std::uint32_t i = 0; i < written; ++i) ASSERT_EQ(received[i], i);
}

TEST(NodeDatagramSendThread, StopDropsWhatIsQueuedAndReturns) {
  asio::io_context io;
  UdpSocket socket(io.get_executor());
  ASSERT_FALSE(socket.bind({asio::ip::make_address("127.0.0.1"), 0}));
  DatagramSendThread thread(socket);
  thread.stop();
  auto buffer = thread.next_buffer();  // does not wait once stopped
  thread.send(socket.local_endpoint(), buffer.size() / 2, 1200);
  thread.stop();
}

}  // namespace
}  // namespace quenvex::testbed
