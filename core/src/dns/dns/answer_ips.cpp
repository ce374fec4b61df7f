/*
 * Pulls IP addresses out of the answer section of a decoded response by checking each record's
 * type and the size of its single data field.
 */
#include "dns/dns/answer_ips.h"

#include <ldns/ldns.h>

#include <algorithm>

namespace quenvex::dns {

namespace {

// The record's single data field when it has exactly `size` bytes.
const ldns_rdf* address_field(const ldns_rr* rr, std::size_t size) {
  // A record counts only with exactly one data field of the family's size; an A record whose field
  // is not 4 bytes is skipped rather than read short.
  if (ldns_rr_rd_count(rr) != 1) return nullptr;
  const ldns_rdf* field = ldns_rr_rdf(rr, 0);
  return field && ldns_rdf_size(field) == size ? field : nullptr;
}

std::optional<asio::ip::address> address_of(const ldns_rr* rr) {
  switch (ldns_rr_get_type(rr)) {
    case LDNS_RR_TYPE_A:
      if (const auto* f = address_field(rr, 4)) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy_n(ldns_rdf_data(f), bytes.size(), bytes.begin());
        return asio::ip::address_v4(bytes);
      }
      return std::nullopt;
    case LDNS_RR_TYPE_AAAA:
      if (const auto* f = address_field(rr, 16)) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(ldns_rdf_data(f), bytes.size(), bytes.begin());
        return asio::ip::address_v6(bytes);
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<asio::ip::address> extract_answer_ips(const DnsMessage& response) {
  std::vector<asio::ip::address> out;
  const ldns_rr_list* answer = ldns_pkt_answer(response.packet());
  // Records are visited in section order and each qualifying one is appended, so duplicates stay.
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(answer); ++i)
    if (auto ip = address_of(ldns_rr_list_rr(answer, i))) out.push_back(*ip);
  return out;
}

}  // namespace quenvex::dns
