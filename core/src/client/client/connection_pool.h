#pragma once
// Shared HTTP/2 carrier connections of one selector, keyed by server address
// and tunnel kind, and the rule that drops dead or long-idle ones.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "client/client/socket_addr.h"
#include "runtime/clock.h"

namespace quenvex::transport::xhttp {
class XhttpConnection;
}

namespace quenvex::client {

inline constexpr auto kPoolMaxIdle = std::chrono::seconds(30);
inline constexpr std::uint32_t kMaxTcpStreamsPerConnection = 64;
inline constexpr std::uint32_t kMaxUdpStreamsPerConnection = 16;
inline constexpr auto kPoolSweepInterval = std::chrono::seconds(30);

// One carrier connection, shared by every tunnel that uses it.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<transport::xhttp::XhttpConnection> sender,
                   std::shared_ptr<std::atomic<bool>> alive, runtime::Instant created);

  // Sends the requests of new tunnels on this connection.
  const std::shared_ptr<transport::xhttp::XhttpConnection> sender;
  // True while the connection runs; its driver clears it once, at the end.
  const std::shared_ptr<std::atomic<bool>> alive;
  // Open tunnels on this connection.
  std::atomic<std::uint32_t> active_streams{0};

  runtime::Instant idle_since() const;
  void set_idle_since(runtime::Instant t);

 private:
  mutable std::mutex idle_mutex_;
  runtime::Instant idle_since_;
};

struct PoolKey {
  SocketAddr addr;
  bool udp = false;
  friend bool operator<(const PoolKey& a, const PoolKey& b) {
    return a.addr < b.addr || (a.addr == b.addr && a.udp < b.udp);
  }
  friend bool operator==(const PoolKey&, const PoolKey&) = default;
};

using PooledList = std::vector<std::shared_ptr<PooledConnection>>;

// A tunnel's place on a pooled connection. Gives the place back however the
// tunnel ends (closed, failed or abandoned); the last one out marks the
// connection idle from now.
class PoolSlot {
 public:
  PoolSlot() = default;
  PoolSlot(std::shared_ptr<PooledConnection> connection, std::shared_ptr<runtime::Clock> clock)
      : connection_(std::move(connection)), clock_(std::move(clock)) {}
  PoolSlot(PoolSlot&& o) noexcept = default;
  PoolSlot& operator=(PoolSlot&& o) noexcept {
    if (this != &o) {
      release();
      connection_ = std::move(o.connection_);
      clock_ = std::move(o.clock_);
    }
    return *this;
  }
  ~PoolSlot() { release(); }

  void release();
  const std::shared_ptr<PooledConnection>& connection() const { return connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  std::shared_ptr<PooledConnection> connection_;
  std::shared_ptr<runtime::Clock> clock_;
};

struct PoolAcquisition {
  PoolSlot slot;
  bool reused = false;
};

// Keeps an entry while it is alive and either busy or idle for at most
// `max_idle`; order of the kept entries is unchanged.
void prune(PooledList& list, runtime::Duration max_idle, runtime::Instant now);

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // A place on the first live connection to `addr` below the stream limit
  // of its kind, or nothing.
  std::optional<PoolSlot> acquire(const SocketAddr& addr, bool udp,
                                  const std::shared_ptr<runtime::Clock>& clock);
  // Keeps `fresh` unless a connection with room appeared meanwhile (then
  // that one is used and `fresh` dropped). The first insertion starts the
  // sweeper on `executor`.
  PoolAcquisition insert(const SocketAddr& addr, bool udp,
                         std::shared_ptr<transport::xhttp::XhttpConnection> fresh,
                         const std::shared_ptr<runtime::Clock>& clock, const asio::any_io_executor& executor);
  // Takes `connection` out of its list; true when it was there.
  bool remove(const SocketAddr& addr, bool udp, const PooledConnection* connection);
  // Drops every connection and lets a later insertion start a new sweeper.
  // Called before the runtime that drives the connections goes away.
  void clear();

  // Runs `f` on the map under the pool's lock. The lock is never held across
  // a wait, so a plain mutex serves.
  template <typename F>
  auto with_lists(F&& f) {
    std::lock_guard lock(mutex_);
    return f(lists_);
  }

  // Prunes every list and removes the keys whose list became empty.
  void sweep(runtime::Instant now);

  // True for the one caller that must start the sweeper.
  bool claim_sweeper() { return !sweeper_started_.exchange(true); }
  bool sweeper_started() const { return sweeper_started_.load(); }

 private:
  std::mutex mutex_;
  std::map<PoolKey, PooledList> lists_;
  std::atomic<bool> sweeper_started_{false};
};

// Sweeps the pool every 30 s, first at once, until the pool is gone.
asio::awaitable<void> sweep_pool(std::weak_ptr<ConnectionPool> pool, std::shared_ptr<runtime::Clock> clock);

}  // namespace quenvex::client
