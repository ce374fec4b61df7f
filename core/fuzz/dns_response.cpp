// A DNS response as the resolver takes it: decoded, cached, its address
// records read.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dns/dns/answer_ips.h"
#include "dns/dns/cache_store.h"
#include "dns/dns/dns_message.h"
#include "dns/dns/exchange.h"
#include "fuzz_check.h"

// Last: ldns/common.h defines `false` and `true` as macros once
// <stdbool.h> has not been seen, which breaks <optional>'s operator<=>.
#include <ldns/ldns.h>

using namespace quenvex;
using namespace quenvex::dns;

namespace {

// Records in one section of a message.
std::size_t record_count(const ldns_rr_list* list) { return ldns_rr_list_rr_count(list); }

void check_ttls_capped(const DnsMessage& m, std::uint32_t cap) {
  for (const ldns_rr_list* list :
       {ldns_pkt_answer(m.packet()), ldns_pkt_authority(m.packet()), ldns_pkt_additional(m.packet())})
    for (std::size_t i = 0; i < record_count(list); ++i)
      FUZZ_CHECK(ldns_rr_ttl(ldns_rr_list_rr(list, i)) <= cap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A response is one read into a buffer of this size.
  if (size > kResponseBufferSize) return -1;
  auto decoded = decode_message(ByteView(data, size));
  if (!decoded) {
    FUZZ_CHECK(!decoded.error().empty());
    return 0;
  }
  FUZZ_CHECK(size >= 12 && decoded->id() == ((data[0] << 8) | data[1]));
  FUZZ_CHECK(decoded->rcode() == (data[3] & 0x0F));
  FUZZ_CHECK(decoded->first_question().has_value() == (decoded->question_count() > 0));

  const auto ips = extract_answer_ips(*decoded);
  FUZZ_CHECK(ips.size() <= record_count(ldns_pkt_answer(decoded->packet())));

  // A cached copy answers with the same addresses, its TTLs under the cap,
  // and is gone once the cap has passed.
  const DnsQuestion question = decoded->first_question().value_or(DnsQuestion{"example.com.", RecordType::A});
  DnsCacheStore cache(4);
  const runtime::Instant t0{};
  cache.insert(question, *decoded, t0);
  FUZZ_CHECK(cache.size() <= 1);
  if (auto cached = cache.get(question, t0)) {
    FUZZ_CHECK(extract_answer_ips(*cached) == ips);
    const bool nxdomain = decoded->rcode() == kRcodeNxDomain;
    const auto cap = nxdomain ? DnsCacheStore::kMaxNegativeTtl : DnsCacheStore::kMaxPositiveTtl;
    check_ttls_capped(*cached, static_cast<std::uint32_t>(cap.count()));
    FUZZ_CHECK(!cache.get(question, t0 + cap));
  }

  // What the resolver hands on re-encodes to the same addresses.
  DnsMessage copy = *decoded;
  copy.set_id(0x1234);
  if (auto wire = encode_message(copy)) {
    auto again = decode_message(*wire);
    FUZZ_CHECK(again && again->id() == 0x1234);
    FUZZ_CHECK(extract_answer_ips(*again) == ips);
  }
  return 0;
}
