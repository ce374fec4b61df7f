#pragma once
// The addresses a response answers with.
#include <vector>

#include <asio/ip/address.hpp>

#include "dns/dns/dns_message.h"

namespace quenvex::dns {

// Every A (4 bytes) and AAAA (16 bytes) record of the answer section, in
// order. Other records (CNAME and the rest) are skipped and owner names are
// not compared, so addresses reached through a CNAME chain count.
std::vector<asio::ip::address> extract_answer_ips(const DnsMessage& response);

}  // namespace quenvex::dns
