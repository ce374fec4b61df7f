#include "node/send_thread_transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::testbed {

using transport::IoError;
using transport::IoResult;
using transport::RecordSealing;

namespace {

constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
// Emptied buffers kept for the next queued writes.
constexpr std::size_t kSpareBuffers = 6;

IoError send_thread_errno_error(int err) { return IoError::from(std::error_code(err, std::system_category())); }

IoError send_thread_closed_error() { return IoError::from(std::make_error_code(std::errc::bad_file_descriptor)); }

void send_thread_signal(int efd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(efd, &one, sizeof one);
}

// A queued write: bytes for the wire, or plaintext the send thread seals
// first.
struct SendItem {
  Bytes data;
  RecordSealing* sealing = nullptr;
};

}  // namespace

// Shared by the io thread, which appends writes, and the send thread, which
// takes them all at once and seals and sends them outside the lock. The io
// thread seals and sends itself only while `writes` is 0: nothing queued or
// in flight, so the sealing state has one user at a time.
struct SendThreadTransport::Queue {
  std::mutex m;
  std::condition_variable work;
  std::deque<SendItem> items;
  std::size_t bytes = 0;   // queued or in flight, as written by the io thread
  std::size_t writes = 0;  // the writes those bytes came in (an empty record is one)
  std::vector<Bytes> spare;
  std::optional<IoError> error;
  bool stop = false;
  bool io_waiting = false;  // the io thread wants to hear of progress
  int fd = -1;
  int progress_fd = -1;  // written by the send thread, read by the io thread
  int stop_fd = -1;      // written by the io thread to end a wait for room

  ~Queue() {
    if (progress_fd >= 0) ::close(progress_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Under the lock.
  void tell_io() {
    if (!io_waiting) return;
    io_waiting = false;
    send_thread_signal(progress_fd);
  }

  void fail(IoError e) {
    std::lock_guard lock(m);
    error = std::move(e);
    tell_io();
  }

  // Blocks until the socket takes more; false once the io thread stops us.
  bool wait_for_room() {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0)
      if (errno != EINTR) return false;
    return (fds[1].revents & POLLIN) == 0;
  }

  // False when the connection failed or the io thread stopped us.
  bool send_all(ByteView data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), kSendFlags);
      if (n >= 0) {
        data = data.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_for_room()) return false;
        continue;
      }
      fail(send_thread_errno_error(errno));
      return false;
    }
    return true;
  }

  void run() {
    std::deque<SendItem> taken;
    Bytes sealed;
    for (;;) {
      {
        std::unique_lock lock(m);
        work.wait(lock, [&] { return stop || !items.empty(); });
        if (stop) return;
        taken.swap(items);
      }
      for (auto& item : taken) {
        ByteView out = item.data;
        if (item.sealing) {
          sealed.clear();
          if (auto ok = item.sealing->seal_records(item.data, sealed); !ok) return fail(ok.error());
          out = sealed;
        }
        if (!send_all(out)) return;
        std::lock_guard lock(m);
        bytes -= item.data.size();
        --writes;
        if (spare.size() < kSpareBuffers) spare.push_back(std::move(item.data));
        tell_io();
      }
      taken.clear();
    }
  }
};

SendThreadTransport::SendThreadTransport(std::unique_ptr<transport::TcpConnection> tcp)
    : tcp_(std::move(tcp)), fd_(tcp_->native_handle()), queue_(std::make_shared<Queue>()) {
  queue_->fd = fd_;
}

SendThreadTransport::~SendThreadTransport() { stop_thread(); }

asio::awaitable<IoResult<std::size_t>> SendThreadTransport::read_some(std::span<std::uint8_t> buf) {
  return tcp_->read_some(buf);
}

IoResult<void> SendThreadTransport::usable() const {
  if (closed_) return std::unexpected(send_thread_closed_error());
  std::lock_guard lock(queue_->m);
  if (queue_->error) return std::unexpected(*queue_->error);
  return {};
}

bool SendThreadTransport::idle() const {
  std::lock_guard lock(queue_->m);
  return queue_->writes == 0;
}

// Sends what the socket takes at once; the rest stays in `data` for the
// queue. True when all went.
IoResult<bool> SendThreadTransport::send_inline(ByteView& data) {
  const ssize_t n = ::send(fd_, data.data(), data.size(), kSendFlags);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    return std::unexpected(send_thread_errno_error(errno));
  if (n > 0) data = data.subspan(static_cast<std::size_t>(n));
  return data.empty();
}

asio::awaitable<IoResult<std::size_t>> SendThreadTransport::write_some(ByteView data) {
  if (data.empty()) co_return 0;
  const std::size_t taken = data.size();
  if (auto ok = usable(); !ok) co_return std::unexpected(ok.error());
  if (data.size() <= kInlineLimit && idle()) {
    auto sent = send_inline(data);
    if (!sent) co_return std::unexpected(sent.error());
    if (*sent) co_return taken;
  }
  if (auto r = co_await queue_when_room(data, nullptr); !r) co_return std::unexpected(r.error());
  co_return taken;
}

asio::awaitable<IoResult<void>> SendThreadTransport::write_sealed(ByteView plaintext, RecordSealing& sealing,
                                                                  Bytes& scratch) {
  if (auto ok = usable(); !ok) co_return ok;
  if (plaintext.size() <= kInlineLimit && idle()) {
    scratch.clear();
    if (auto sealed = sealing.seal_records(plaintext, scratch); !sealed) co_return sealed;
    ByteView rest = scratch;
    auto sent = send_inline(rest);
    if (!sent) co_return std::unexpected(sent.error());
    if (*sent) co_return IoResult<void>{};
    co_return co_await queue_when_room(rest, nullptr);
  }
  co_return co_await queue_when_room(plaintext, &sealing);
}

asio::awaitable<IoResult<void>> SendThreadTransport::queue_when_room(ByteView data, RecordSealing* sealing) {
  if (auto r = co_await wait_until_queued_at_most(kQueueBound - std::min(data.size(), kQueueBound)); !r)
    co_return r;
  co_return enqueue(data, sealing);
}

asio::awaitable<IoResult<void>> SendThreadTransport::drain() { return wait_until_queued_at_most(0); }

asio::awaitable<IoResult<void>> SendThreadTransport::shutdown() {
  if (auto r = co_await drain(); !r) co_return r;
  co_return co_await tcp_->shutdown();
}

void SendThreadTransport::close() {
  closed_ = true;
  stop_thread();
  if (progress_) progress_->cancel();
  tcp_->close();
}

asio::awaitable<IoResult<void>> SendThreadTransport::wait_until_queued_at_most(std::size_t limit) {
  const auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
  for (;;) {
    {
      std::lock_guard lock(queue_->m);
      if (queue_->error) co_return std::unexpected(*queue_->error);
      if (limit == 0 ? queue_->writes == 0 : queue_->bytes <= limit) co_return IoResult<void>{};
      queue_->io_waiting = true;
    }
    if (closed_ || !progress_) co_return std::unexpected(send_thread_closed_error());
    auto [ec] = co_await progress_->async_wait(asio::posix::descriptor_base::wait_read, as_tuple);
    if (ec) co_return std::unexpected(IoError::from(ec));
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(queue_->progress_fd, &count, sizeof count);
  }
}

IoResult<void> SendThreadTransport::enqueue(ByteView data, RecordSealing* sealing) {
  if (!sender_.joinable())
    if (auto started = start_thread(); !started) return started;
  SendItem item{.data = {}, .sealing = sealing};
  {
    std::lock_guard lock(queue_->m);
    if (!queue_->spare.empty()) {
      item.data = std::move(queue_->spare.back());
      queue_->spare.pop_back();
    }
  }
  item.data.assign(data.begin(), data.end());
  {
    std::lock_guard lock(queue_->m);
    queue_->bytes += item.data.size();
    ++queue_->writes;
    queue_->items.push_back(std::move(item));
  }
  queue_->work.notify_one();
  return {};
}

IoResult<void> SendThreadTransport::start_thread() {
  auto& q = *queue_;
  q.progress_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (q.progress_fd < 0) return std::unexpected(send_thread_errno_error(errno));
  q.stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (q.stop_fd < 0) return std::unexpected(send_thread_errno_error(errno));
  // The descriptor gets its own copy: asio closes what it holds.
  const int watched = ::dup(q.progress_fd);
  if (watched < 0) return std::unexpected(send_thread_errno_error(errno));
  progress_.emplace(tcp_->socket().get_executor(), watched);
  try {
    sender_ = std::thread([q = queue_] { q->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(IoError::from(e.code()));
  }
  return {};
}

void SendThreadTransport::stop_thread() {
  if (!sender_.joinable()) return;
  {
    std::lock_guard lock(queue_->m);
    queue_->stop = true;
  }
  queue_->work.notify_one();
  send_thread_signal(queue_->stop_fd);
  sender_.join();
}

}  // namespace quenvex::testbed
