#include "node/datagram_send_thread.h"

#include <poll.h>

#include <ngtcp2/ngtcp2.h>

#include "crypto/bytes.h"

namespace quenvex::testbed {

using transport::quic::UdpSocket;

DatagramSendThread::DatagramSendThread(UdpSocket& socket) : socket_(socket) {
  for (auto& b : batches_) b.data.resize(UdpSocket::kMaxBatch * NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
  thread_ = std::thread([this] { run(); });
}

DatagramSendThread::~DatagramSendThread() { stop(); }

void DatagramSendThread::stop() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  work_.notify_one();
  room_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::span<std::uint8_t> DatagramSendThread::next_buffer() {
  std::unique_lock lock(m_);
  producer_waiting_ = true;
  room_.wait(lock, [this] { return stop_ || produced_ - consumed_ < kBuffers; });
  producer_waiting_ = false;
  return batches_[produced_ % kBuffers].data;
}

void DatagramSendThread::send(const Endpoint& to, std::size_t bytes, std::size_t segment) {
  auto& batch = batches_[produced_ % kBuffers];
  batch.to = to;
  batch.bytes = bytes;
  batch.segment = segment;
  bool inline_send = false;
  bool wake = false;
  {
    std::lock_guard lock(m_);
    if (stop_) return;
    inline_send = bytes <= kInlineLimit && produced_ == consumed_;
    if (!inline_send) {
      ++produced_;
      wake = sender_waiting_;
    }
  }
  if (inline_send) send_now(batch);
  if (wake) work_.notify_one();
}

// A full kernel queue is waited out briefly; a batch that still does not go
// is dropped, and QUIC recovers it as a loss.
void DatagramSendThread::send_now(const Batch& batch) {
  for (int tries = 0; tries < 100; ++tries) {
    const auto ec = socket_.send_batch(batch.to, ByteView(batch.data.data(), batch.bytes), batch.segment);
    if (ec != std::errc::operation_would_block) return;
    pollfd p{socket_.native_handle(), POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

void DatagramSendThread::run() {
  for (;;) {
    const Batch* batch = nullptr;
    {
      std::unique_lock lock(m_);
      sender_waiting_ = true;
      work_.wait(lock, [this] { return stop_ || consumed_ != produced_; });
      sender_waiting_ = false;
      if (stop_) return;
      batch = &batches_[consumed_ % kBuffers];
    }
    send_now(*batch);
    bool wake = false;
    {
      std::lock_guard lock(m_);
      ++consumed_;
      wake = producer_waiting_;
    }
    if (wake) room_.notify_one();
  }
}

}  // namespace quenvex::testbed
