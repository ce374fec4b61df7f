/*
 * Keeps decoded DNS responses keyed by case-folded name, type and class, each with an expiry taken
 * from its capped TTLs. insert caps the TTLs of a private copy and computes the lifetime before
 * taking the lock, then stores or evicts under it; get drops an expired entry when it is read.
 */
#include "dns/dns/cache_store.h"

#include <ldns/ldns.h>

#include <algorithm>
#include <cctype>

namespace quenvex::dns {

namespace {

using Seconds = std::chrono::seconds;

void cap_ttls(ldns_rr_list* records, std::uint32_t cap) {
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
    ldns_rr* rr = ldns_rr_list_rr(records, i);
    ldns_rr_set_ttl(rr, std::min(ldns_rr_ttl(rr), cap));
  }
}

// TTL of the first record of `type`, answer first, then authority, then
// additional.
std::optional<std::uint32_t> first_ttl_of(const DnsMessage& response, RecordType type) {
  const ldns_pkt* p = response.packet();
  for (const ldns_rr_list* section : {ldns_pkt_answer(p), ldns_pkt_authority(p), ldns_pkt_additional(p)})
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(section); ++i) {
      const ldns_rr* rr = ldns_rr_list_rr(section, i);
      if (ldns_rr_get_type(rr) == static_cast<ldns_rr_type>(type)) return ldns_rr_ttl(rr);
    }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<DnsCacheStore> DnsCacheStore::shared_default() {
  return std::make_shared<DnsCacheStore>(kDefaultCapacity);
}

DnsCacheStore::Key DnsCacheStore::key_of(const DnsQuestion& question) {
  Key key{question.name, static_cast<std::uint16_t>(question.type), question.record_class};
  // Names are folded byte by byte, so "Example.COM" and "example.com" share an entry.
  std::transform(key.name.begin(), key.name.end(), key.name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

std::optional<DnsMessage> DnsCacheStore::get(const DnsQuestion& question, runtime::Instant now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(question));
  if (it == entries_.end()) return std::nullopt;
  // An entry counts as expired from the instant it reaches its expiry, and it is removed on this
  // read.
  if (now >= it->second.expires) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.response;
}

void DnsCacheStore::insert(const DnsQuestion& question, const DnsMessage& response, runtime::Instant now) {
  const bool negative = response.rcode() == kRcodeNxDomain;
  const auto cap = static_cast<std::uint32_t>((negative ? kMaxNegativeTtl : kMaxPositiveTtl).count());
  DnsMessage stored(response);
  ldns_pkt* p = stored.packet();
  for (ldns_rr_list* section : {ldns_pkt_answer(p), ldns_pkt_authority(p), ldns_pkt_additional(p)})
    cap_ttls(section, cap);
  // The lifetime is read after capping: an A answer with TTL 3600 yields a 600 s entry.
  const std::uint32_t lifetime = first_ttl_of(stored, question.type).value_or(0);

  const Key key = key_of(question);
  std::lock_guard lock(mutex_);
  if (lifetime == 0) {
    // A zero lifetime also removes any entry already held for this key, so a response without the
    // asked type drops the older one.
    entries_.erase(key);
    return;
  }
  // Room is made only for a new key; replacing an existing key never evicts. With capacity 0
  // nothing is ever stored.
  if (!entries_.contains(key)) make_room(now);
  if (capacity_ == 0) return;
  entries_.insert_or_assign(key, Entry{std::move(stored), now + Seconds(lifetime)});
}

void DnsCacheStore::make_room(runtime::Instant now) {
  if (entries_.size() < capacity_) return;
  std::erase_if(entries_, [now](const auto& item) { return now >= item.second.expires; });
  if (entries_.empty() || entries_.size() < capacity_) return;
  // Still full after the expired entries are dropped: with expiries at now+30 s and now+90 s in a
  // store of two, the first one goes.
  auto soonest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.expires < b.second.expires;
  });
  entries_.erase(soonest);
}

std::size_t DnsCacheStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quenvex::dns
