/*
 * Keeps shared carrier connections per server address and tunnel kind, and each connection counts
 * its open tunnels. acquire and insert take a place by raising that count under the pool lock, and
 * PoolSlot lowers it when dropped. prune runs on every access and from a sweeper coroutine, and
 * removes connections that are dead or idle too long.
 */
#include "client/client/connection_pool.h"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "transport/xhttp/xhttp_client.h"

namespace quenvex::client {

PooledConnection::PooledConnection(std::shared_ptr<transport::xhttp::XhttpConnection> sender_,
                                   std::shared_ptr<std::atomic<bool>> alive_, runtime::Instant created)
    : sender(std::move(sender_)), alive(std::move(alive_)), idle_since_(created) {}

runtime::Instant PooledConnection::idle_since() const {
  std::lock_guard lock(idle_mutex_);
  return idle_since_;
}

void PooledConnection::set_idle_since(runtime::Instant t) {
  std::lock_guard lock(idle_mutex_);
  idle_since_ = t;
}

void prune(PooledList& list, runtime::Duration max_idle, runtime::Instant now) {
  // Busy connections are kept however old they are. A negative idle age, from a clock that moved
  // back, counts as zero.
  std::erase_if(list, [&](const std::shared_ptr<PooledConnection>& c) {
    if (!c->alive->load()) return true;
    if (c->active_streams.load() > 0) return false;
    const auto idle = std::max(runtime::Duration::zero(), now - c->idle_since());
    return idle > max_idle;
  });
}

void PoolSlot::release() {
  if (!connection_) return;
  // Only the release that brings the count from 1 to 0 stamps the time, so the idle age runs from
  // the last tunnel's exit.
  if (connection_->active_streams.fetch_sub(1) == 1) connection_->set_idle_since(clock_->now());
  connection_.reset();
  clock_.reset();
}

namespace {

std::uint32_t stream_limit(bool udp) {
  return udp ? kMaxUdpStreamsPerConnection : kMaxTcpStreamsPerConnection;
}

// The first connection with room, its count already raised for the caller.
std::shared_ptr<PooledConnection> take_room(PooledList& list, bool udp) {
  for (const auto& c : list) {
    auto n = c->active_streams.load();
    // The compare-and-swap keeps the count at or below the limit even while slots are released
    // outside the lock; on failure n is reloaded and checked again. For example, a UDP connection
    // at 16 is skipped, and one at 15 goes to 16.
    while (n < stream_limit(udp)) {
      if (c->active_streams.compare_exchange_weak(n, n + 1)) return c;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<PoolSlot> ConnectionPool::acquire(const SocketAddr& addr, bool udp,
                                                const std::shared_ptr<runtime::Clock>& clock) {
  std::lock_guard lock(mutex_);
  auto& list = lists_[{addr, udp}];
  prune(list, kPoolMaxIdle, clock->now());
  if (auto c = take_room(list, udp)) return PoolSlot(std::move(c), clock);
  return std::nullopt;
}

PoolAcquisition ConnectionPool::insert(const SocketAddr& addr, bool udp,
                                       std::shared_ptr<transport::xhttp::XhttpConnection> fresh,
                                       const std::shared_ptr<runtime::Clock>& clock,
                                       const asio::any_io_executor& executor) {
  PoolAcquisition result;
  {
    std::lock_guard lock(mutex_);
    auto& list = lists_[{addr, udp}];
    const auto now = clock->now();
    prune(list, kPoolMaxIdle, now);
    // The true flag tells the caller that its fresh connection was not kept.
    if (auto c = take_room(list, udp)) return {PoolSlot(std::move(c), clock), true};
    auto alive = fresh->alive;
    auto entry = std::make_shared<PooledConnection>(std::move(fresh), std::move(alive), now);
    // Starts at one for the caller's own slot, set before the entry becomes visible to others.
    entry->active_streams = 1;
    list.push_back(entry);
    result = {PoolSlot(std::move(entry), clock), false};
  }
  // Spawned after the lock is released. The coroutine holds the pool only weakly, so it does not
  // keep the pool alive.
  if (claim_sweeper()) asio::co_spawn(executor, sweep_pool(weak_from_this(), clock), asio::detached);
  return result;
}

bool ConnectionPool::remove(const SocketAddr& addr, bool udp, const PooledConnection* connection) {
  std::lock_guard lock(mutex_);
  auto it = lists_.find({addr, udp});
  if (it == lists_.end()) return false;
  return std::erase_if(it->second, [&](const auto& c) { return c.get() == connection; }) > 0;
}

void ConnectionPool::clear() {
  std::map<PoolKey, PooledList> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(lists_);
    sweeper_started_ = false;
  }
  // Connections close outside the lock.
}

void ConnectionPool::sweep(runtime::Instant now) {
  std::lock_guard lock(mutex_);
  for (auto it = lists_.begin(); it != lists_.end();) {
    prune(it->second, kPoolMaxIdle, now);
    it = it->second.empty() ? lists_.erase(it) : std::next(it);
  }
}

asio::awaitable<void> sweep_pool(std::weak_ptr<ConnectionPool> pool, std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    // A strong reference is held only for the sweep itself, so the pool can be destroyed while
    // this waits; the loop ends on its first wake after that.
    if (auto strong = pool.lock()) {
      strong->sweep(clock->now());
    } else {
      co_return;
    }
    co_await clock->sleep_for(kPoolSweepInterval);
  }
}

}  // namespace quenvex::client
