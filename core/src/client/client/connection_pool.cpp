#include "client/client/connection_pool.h"

#include <algorithm>

namespace quenvex::client {

PooledConnection::PooledConnection(std::shared_ptr<transport::xhttp::XhttpConnection> sender_,
                                   std::shared_ptr<std::atomic<bool>> alive_,
                                   runtime::Instant created)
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
  std::erase_if(list, [&](const std::shared_ptr<PooledConnection>& c) {
    if (!c->alive->load()) return true;
    if (c->active_streams.load() > 0) return false;
    const auto idle = std::max(runtime::Duration::zero(), now - c->idle_since());
    return idle > max_idle;
  });
}

void ConnectionPool::sweep(runtime::Instant now) {
  std::lock_guard lock(mutex_);
  for (auto it = lists_.begin(); it != lists_.end();) {
    prune(it->second, kPoolMaxIdle, now);
    it = it->second.empty() ? lists_.erase(it) : std::next(it);
  }
}

asio::awaitable<void> sweep_pool(std::weak_ptr<ConnectionPool> pool,
                                 std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    if (auto strong = pool.lock()) {
      strong->sweep(clock->now());
    } else {
      co_return;
    }
    co_await clock->sleep_for(kPoolSweepInterval);
  }
}

}  // namespace quenvex::client
