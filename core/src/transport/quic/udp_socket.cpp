#include "transport/quic/udp_socket.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace quenvex::transport::quic {

namespace {
constexpr std::size_t kRecvSlots = 16;
constexpr std::size_t kRecvSlotSize = 65536;
constexpr int kSocketBuffer = 4 * 1024 * 1024;

std::error_code last_error() { return {errno, std::system_category()}; }
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
}  // namespace

UdpSocket::UdpSocket(const asio::any_io_executor& ex) : socket_(ex) {}

UdpSocket::~UdpSocket() { close(); }

std::error_code UdpSocket::bind(const Endpoint& local) {
  std::error_code ec;
  socket_.open(local.protocol(), ec);
  if (ec) return ec;
  socket_.bind(local, ec);
  if (ec) {
    std::error_code ignored;
    socket_.close(ignored);
    return ec;
  }
  socket_.non_blocking(true, ec);
  if (ec) return ec;
  tune();
  return {};
}

void UdpSocket::tune() {
  const int fd = socket_.native_handle();
  int size = kSocketBuffer;
  // Best effort: the kernel caps these at its own maximum.
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int segment = 0;
  socklen_t len = sizeof segment;
  gso_ = getsockopt(fd, SOL_UDP, UDP_SEGMENT, &segment, &len) == 0;
  int on = 1;
  gro_ = setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

UdpSocket::Endpoint UdpSocket::local_endpoint() const {
  std::error_code ec;
  auto ep = socket_.local_endpoint(ec);
  return ec ? Endpoint{} : ep;
}

void UdpSocket::close() {
  std::error_code ignored;
  if (socket_.is_open()) socket_.close(ignored);
}

std::error_code UdpSocket::send_batch(const Endpoint& to, ByteView data, std::size_t segment) {
  if (!socket_.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (data.empty()) return {};
  if (segment == 0 || segment > data.size()) segment = data.size();
  if (!gso_ || segment == data.size()) return send_each(to, data, segment);

  iovec iov{const_cast<std::uint8_t*>(data.data()), data.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr*>(to.data());
  msg.msg_namelen = static_cast<socklen_t>(to.size());
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_UDP;
  cm->cmsg_type = UDP_SEGMENT;
  cm->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto seg16 = static_cast<std::uint16_t>(segment);
  std::memcpy(CMSG_DATA(cm), &seg16, sizeof seg16);
  for (;;) {
    if (sendmsg(socket_.native_handle(), &msg, 0) >= 0) return {};
    if (errno == EINTR) continue;
    if (would_block(errno)) return std::make_error_code(std::errc::operation_would_block);
    if (errno == EIO || errno == EINVAL) {
      gso_ = false;  // the device refuses segmentation offload: go without
      return send_each(to, data, segment);
    }
    return last_error();
  }
}

std::error_code UdpSocket::send_each(const Endpoint& to, ByteView data, std::size_t segment) {
  std::array<mmsghdr, kMaxBatch> msgs{};
  std::array<iovec, kMaxBatch> iovs{};
  std::size_t count = 0;
  for (std::size_t off = 0; off < data.size() && count < kMaxBatch; off += segment, ++count) {
    iovs[count] = {const_cast<std::uint8_t*>(data.data() + off), std::min(segment, data.size() - off)};
    auto& h = msgs[count].msg_hdr;
    h.msg_name = const_cast<sockaddr*>(to.data());
    h.msg_namelen = static_cast<socklen_t>(to.size());
    h.msg_iov = &iovs[count];
    h.msg_iovlen = 1;
  }
  std::size_t done = 0;
  while (done < count) {
    int n = sendmmsg(socket_.native_handle(), msgs.data() + done, static_cast<unsigned>(count - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Part of a batch may be out already; the rest counts as lost and
      // QUIC recovers it, which beats sending packets twice.
      if (would_block(errno)) {
        return done == 0 ? std::make_error_code(std::errc::operation_would_block) : std::error_code{};
      }
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::size_t UdpSocket::drain(const DatagramHandler& handler) {
  if (!socket_.is_open()) return 0;
  // One receive area per thread, shared by its sockets: drain() never
  // suspends, so no two drains of a thread overlap. A tunnel's socket then
  // costs no megabyte of its own.
  thread_local std::vector<std::uint8_t> recv_space(kRecvSlots * kRecvSlotSize);
  std::array<mmsghdr, kRecvSlots> msgs{};
  std::array<iovec, kRecvSlots> iovs{};
  std::array<sockaddr_storage, kRecvSlots> names{};
  using Control = std::array<char, CMSG_SPACE(sizeof(int))>;
  alignas(cmsghdr) std::array<Control, kRecvSlots> controls{};
  std::size_t total = 0;
  for (;;) {
    for (std::size_t i = 0; i < kRecvSlots; ++i) {
      iovs[i] = {recv_space.data() + i * kRecvSlotSize, kRecvSlotSize};
      auto& h = msgs[i].msg_hdr;
      h = msghdr{};
      h.msg_name = &names[i];
      h.msg_namelen = sizeof(sockaddr_storage);
      h.msg_iov = &iovs[i];
      h.msg_iovlen = 1;
      h.msg_control = controls[i].data();
      h.msg_controllen = gro_ ? controls[i].size() : 0;
    }
    int n = recvmmsg(socket_.native_handle(), msgs.data(), kRecvSlots, 0, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return total;  // would block, or an error the next wait reports
    }
    for (int i = 0; i < n; ++i) {
      auto& h = msgs[static_cast<std::size_t>(i)].msg_hdr;
      std::size_t len = msgs[static_cast<std::size_t>(i)].msg_len;
      std::size_t segment = len;
      for (cmsghdr* cm = CMSG_FIRSTHDR(&h); cm != nullptr; cm = CMSG_NXTHDR(&h, cm)) {
        if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
          int gro = 0;
          std::memcpy(&gro, CMSG_DATA(cm), sizeof gro);
          if (gro > 0) segment = static_cast<std::size_t>(gro);
        }
      }
      Endpoint from;
      std::memcpy(from.data(), h.msg_name, h.msg_namelen);
      from.resize(h.msg_namelen);
      const auto* base = static_cast<const std::uint8_t*>(iovs[static_cast<std::size_t>(i)].iov_base);
      for (std::size_t off = 0; off < len; off += segment) {
        handler(from, ByteView(base + off, std::min(segment, len - off)));
        ++total;
      }
    }
    if (static_cast<std::size_t>(n) < kRecvSlots) return total;
  }
}

asio::awaitable<std::error_code> UdpSocket::wait_readable() {
  auto [ec] = co_await socket_.async_wait(asio::ip::udp::socket::wait_read,
                                          asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec;
}

asio::awaitable<std::error_code> UdpSocket::wait_writable() {
  auto [ec] = co_await socket_.async_wait(asio::ip::udp::socket::wait_write,
                                          asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec;
}

}  // namespace quenvex::transport::quic
