/*
 * Turns a host text into the ldns codec's own text of its fully qualified name, and derives a
 * query id from a question. normalize_name trims, drops every final dot, adds exactly one, parses
 * with ldns and writes the name back out as ldns prints it. random_query_id then folds the bytes
 * of that text into 16 bits, so two spellings give one id only when normalize_name turned them
 * into the same text.
 */
#include "dns/dns/dns_name.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

namespace quenvex::dns {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::uint16_t kIdSeed = 0x9E37;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  // Empty or all-white-space text gives an empty view, which normalize_name reports as "empty
  // host".
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  // The length counts both ends: in "  ab " first is 2 and last is 3, so substr(2, 2) gives "ab".
  return text.substr(first, last - first + 1);
}

std::uint16_t rotate_left_16(std::uint16_t v, unsigned n) {
  return static_cast<std::uint16_t>((v << n) | (v >> (16 - n)));
}

}  // namespace

DnsResult<std::string> normalize_name(std::string_view host) {
  std::string_view bare = trim(host);
  while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  // "  example.com.. " becomes "example.com" here, while "..." shrinks to nothing and is refused.
  if (bare.empty()) return std::unexpected(DnsError::invalid_name("empty host"));

  // Exactly one final dot, so "a", "a." and "a..." all reach the parser as "a.".
  const std::string qualified = std::string(bare) + ".";
  ldns_rdf* parsed = nullptr;
  const ldns_status status = ldns_str2rdf_dname(&parsed, qualified.c_str());
  if (status != LDNS_STATUS_OK)
    return std::unexpected(DnsError::invalid_name(ldns_get_errorstr_by_id(status)));
  // The codec's own text of the name: escapes are written out the one way
  // the query id is computed over.
  std::unique_ptr<char, decltype(&std::free)> text(ldns_rdf2str(parsed), &std::free);
  // The parsed name is freed whether or not printing worked; the printed text has its own buffer,
  // which the unique_ptr releases with std::free.
  ldns_rdf_deep_free(parsed);
  if (!text) return std::unexpected(DnsError::invalid_name("cannot allocate DNS name"));
  return std::string(text.get());
}

std::uint16_t random_query_id(const DnsQuestion& question) {
  std::uint16_t h = kIdSeed;
  // Bytes are read as unsigned char, so bytes from 0x80 up do not sign-extend into the high bits;
  // the final "." is hashed too.
  for (unsigned char b : question.name) h = static_cast<std::uint16_t>(rotate_left_16(h, 5) ^ b);
  return static_cast<std::uint16_t>(h ^ static_cast<std::uint16_t>(question.type));
}

}  // namespace quenvex::dns
