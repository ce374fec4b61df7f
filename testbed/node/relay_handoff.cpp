#include "node/relay_handoff.h"

#include <asio/post.hpp>

namespace quenvex::testbed {

namespace {
constexpr std::uint64_t kRoomToWake = 1024 * 1024;
// Emptied chunks kept for the carrier's next reads.
constexpr std::size_t kSpareChunks = 64;
}  // namespace

// The carrier as the session sees it, on the relay's thread. Once the
// tunnel is gone it takes nothing more.
class RelayHandoff::Sink final : public RelaySink {
 public:
  explicit Sink(const std::shared_ptr<RelayHandoff>& handoff) : handoff_(handoff) {}

  void send(Bytes chunk) override {
    if (auto h = handoff_.lock()) h->push_out(chunk, false);
  }
  void finish() override {
    if (auto h = handoff_.lock()) h->push_out({}, true);
  }
  void abort() override { finish(); }
  void consumed(std::size_t n) override {
    auto h = handoff_.lock();
    if (!h || n == 0) return;
    const std::size_t before = h->held_.fetch_sub(n, std::memory_order_acq_rel);
    // The carrier stopped reading at the backlog: it may read again.
    if (before >= h->backlog_ && before - n < h->backlog_) h->wake_carrier();
  }
  std::size_t unsent() const override {
    auto h = handoff_.lock();
    if (!h) return 0;
    std::lock_guard lock(h->mutex_);
    const std::uint64_t unsent = h->out_.size() + h->unacked_;
    if (unsent >= kRelaySinkBacklog) h->looked_at_ = unsent;
    return static_cast<std::size_t>(unsent);
  }
  void tell_taken() { taken(); }

 private:
  std::weak_ptr<RelayHandoff> handoff_;
};

RelayHandoff::RelayHandoff(asio::any_io_executor relay_ex, std::function<void()> wake_carrier,
                           std::size_t backlog)
    : relay_ex_(std::move(relay_ex)), wake_carrier_(std::move(wake_carrier)), backlog_(backlog) {}

std::shared_ptr<RelayHandoff> RelayHandoff::open(Relay& relay, asio::any_io_executor relay_ex,
                                                 std::function<void()> wake_carrier, std::size_t backlog) {
  auto handoff = std::make_shared<RelayHandoff>(relay_ex, std::move(wake_carrier), backlog);
  // Made here, used only on the relay's thread after the first hand-over.
  handoff->sink_ = std::make_shared<Sink>(handoff);
  handoff->session_ = relay.open(relay_ex, handoff->sink_);
  return handoff;
}

Bytes RelayHandoff::spare_chunk() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  Bytes chunk = std::move(spare_.back());
  spare_.pop_back();
  return chunk;
}

bool RelayHandoff::take_output(Bytes& bytes) {
  bytes.clear();
  std::lock_guard lock(mutex_);
  carrier_woken_ = false;
  bytes.swap(out_);
  return finish_;
}

void RelayHandoff::to_relay(std::vector<Bytes> chunks, bool ended, bool closed, std::uint64_t unacked) {
  std::size_t read = 0;
  for (const auto& chunk : chunks) read += chunk.size();
  held_.fetch_add(read, std::memory_order_acq_rel);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    unacked_ = unacked;
    // The relay waits for room only after seeing a full carrier: tell it once
    // a megabyte has gone, so it reads on for a while before it waits again.
    if (looked_at_ > 0 && out_.size() + unacked_ + kRoomToWake <= looked_at_) {
      looked_at_ = 0;
      taken_ = true;
    }
    if (in_.empty()) {
      in_ = std::move(chunks);
    } else {
      for (auto& chunk : chunks) in_.push_back(std::move(chunk));
    }
    ended_ = ended_ || ended;
    closed_ = closed_ || closed;
    const bool news = !in_.empty() || ended_ || closed_ || taken_;
    wake = news && !relay_woken_;
    if (wake) relay_woken_ = true;
  }
  if (wake) asio::post(relay_ex_, [self = shared_from_this()] { self->deliver(); });
}

void RelayHandoff::deliver() {
  std::vector<Bytes> chunks;
  bool ended = false;
  bool closed = false;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    relay_woken_ = false;
    chunks.swap(in_);
    ended = ended_;
    closed = closed_;
    taken = std::exchange(taken_, false);
  }
  if (!session_) return;
  for (const auto& chunk : chunks) session_->on_chunk(chunk);
  if (ended && !end_given_) {
    end_given_ = true;
    session_->on_end();
  }
  if (taken) sink_->tell_taken();
  if (closed) {
    session_->on_close();
    session_.reset();
    sink_.reset();
  }
  std::lock_guard lock(mutex_);
  for (auto& chunk : chunks) {
    if (spare_.size() >= kSpareChunks) break;
    spare_.push_back(std::move(chunk));  // kept at its size: refilled without zeroing
  }
}

void RelayHandoff::push_out(ByteView chunk, bool finish) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (finish) {
      finish_ = true;
    } else {
      out_.insert(out_.end(), chunk.begin(), chunk.end());
    }
    wake = !carrier_woken_;
    carrier_woken_ = true;
  }
  if (wake) wake_carrier_();
}

void RelayHandoff::wake_carrier() {
  {
    std::lock_guard lock(mutex_);
    if (carrier_woken_) return;
    carrier_woken_ = true;
  }
  wake_carrier_();
}

}  // namespace quenvex::testbed
