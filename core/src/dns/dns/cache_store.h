#pragma once
// The TTL-bounded store of DNS responses that every client of a context
// shares. Safe for concurrent use: one small lock, held only while a map
// is read or changed.
#include <chrono>
#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dns/dns/dns_message.h"
#include "runtime/clock.h"

namespace quenvex::dns {

class DnsCacheStore {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  static constexpr auto kMaxPositiveTtl = std::chrono::seconds(600);
  static constexpr auto kMaxNegativeTtl = std::chrono::seconds(60);

  explicit DnsCacheStore(std::size_t capacity) : capacity_(capacity) {}
  // A new, empty store of the default capacity on every call.
  static std::shared_ptr<DnsCacheStore> shared_default();

  // The stored response for the question while it is valid at `now`.
  std::optional<DnsMessage> get(const DnsQuestion& question, runtime::Instant now);

  // Stores `response` for the question. Record TTLs are lowered to the cap
  // (600 s, 60 s for NXDOMAIN); the entry lives for the TTL of the first
  // record of the asked type in the answer, authority and additional
  // sections, in that order. Without such a record its lifetime is 0: it
  // never answers, so it is not kept (and replaces no older entry). When
  // full, expired entries go first, then the one that expires soonest.
  void insert(const DnsQuestion& question, const DnsMessage& response, runtime::Instant now);

  std::size_t size() const;

 private:
  struct Key {
    std::string name;  // ASCII lower case: names compare without case
    std::uint16_t type;
    std::uint16_t record_class;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Entry {
    DnsMessage response;
    runtime::Instant expires;
  };

  static Key key_of(const DnsQuestion& question);
  void make_room(runtime::Instant now);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
};

}  // namespace quenvex::dns
