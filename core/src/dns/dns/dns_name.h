#pragma once
// From a host text to the name that is asked, and the id a question carries.
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/dns/dns_error.h"
#include "dns/dns/dns_message.h"

namespace quenvex::dns {

// Trims white space at both ends and every final ".", then parses the rest
// plus one "." as an ASCII domain name. The name keeps its letter case.
// Empty: InvalidName "empty host"; refused by the parser: InvalidName with
// the parser's message.
DnsResult<std::string> normalize_name(std::string_view host);

// A fixed function of the name's text and the type, so repeated lookups of
// one question carry the same id: h starts at 0x9E37, each byte b of the
// name (with its final ".") gives h = rotl16(h, 5) ^ b; the id is h ^ type.
std::uint16_t random_query_id(const DnsQuestion& question);

}  // namespace quenvex::dns
