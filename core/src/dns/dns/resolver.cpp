/*
 * Resolves host names and single DNS queries for the core. resolve_host returns an IP literal at
 * once; otherwise it normalizes the name and runs lookup_ips for A and AAAA at the same time.
 * lookup_ips builds a query with the question's fixed id and passes it to resolve_query.
 * resolve_query answers from the context's cache or through exchange_via_tunnel within 15 s,
 * stores NOERROR and NXDOMAIN responses, and stamps the caller's id on what it returns. Both
 * lookups of one host read and write that cache.
 */
#include "dns/dns/resolver.h"

#include <ldns/ldns.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <asio/experimental/awaitable_operators.hpp>

#include "dns/dns/answer_ips.h"
#include "dns/dns/dns_name.h"
#include "dns/dns/exchange.h"
#include "log/log.h"
#include "runtime/async.h"

namespace quenvex::dns {

namespace {

constexpr auto kLog = log::category::kDns;

std::string class_name(std::uint16_t record_class) {
  std::unique_ptr<char, decltype(&std::free)> text(
      ldns_rr_class2str(static_cast<ldns_rr_class>(record_class)), &std::free);
  // When ldns returns no text, the class is shown as its decimal number instead.
  return text ? std::string(text.get()) : std::to_string(record_class);
}

// IPv4 before IPv6, each family by its bytes.
bool address_order(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v4() != b.is_v4()) return a.is_v4();
  if (a.is_v4()) return a.to_v4().to_bytes() < b.to_v4().to_bytes();
  return a.to_v6().to_bytes() < b.to_v6().to_bytes();
}

// Turns a failed lookup into an empty list, so one family failing never fails the whole host.
std::vector<asio::ip::address> addresses_or_log(DnsResult<std::vector<asio::ip::address>> result,
                                                std::string_view family, const std::string& host) {
  if (result) return std::move(*result);
  log::debug(kLog, "[dns] {} lookup for {} failed: {}", family, host, result.error().display());
  return {};
}

}  // namespace

asio::awaitable<DnsResult<DnsMessage>> resolve_query(DnsMessage query, const DnsContext& context) {
  // The count is checked first, so first_question() at the next step always has a value to
  // dereference.
  if (query.question_count() != 1)
    co_return std::unexpected(
        DnsError::invalid_query(fmt::format("expected one question, got {}", query.question_count())));
  const DnsQuestion question = *query.first_question();
  // Only class IN goes further; any other class is refused before the cache or the network is
  // touched.
  if (question.record_class != kClassIn)
    co_return std::unexpected(DnsError::invalid_query(
        fmt::format("unsupported query class {}", class_name(question.record_class))));

  auto& clock = context.clock();
  // A hit gets the current query's id, because the stored message holds the id of the query that
  // first fetched it.
  if (auto cached = context.dns_cache->get(question, clock.now())) {
    cached->set_id(query.id());
    co_return std::move(*cached);
  }

  auto wire = encode_message(query);
  if (!wire) co_return std::unexpected(DnsError::invalid_query(std::move(wire.error())));
  // Two layers: the outer optional is empty when the 15 s limit ran out, and the inner one is
  // empty when every tunnel attempt failed. The two checks below tell these cases apart.
  auto exchanged = co_await runtime::with_timeout(
      clock, kExchangeTimeLimit, exchange_via_tunnel(kGlobalDnsServers, context, std::move(*wire)));
  if (!exchanged) co_return std::unexpected(DnsError::resolve_failed("global DNS timed out"));
  if (!*exchanged) co_return std::unexpected(DnsError::resolve_failed("global DNS returned no response"));

  auto response = decode_message(**exchanged);
  if (!response) co_return std::unexpected(DnsError::resolve_failed(std::move(response.error())));
  // SERVFAIL and other codes still reach the caller, but they are not stored, so the next lookup
  // asks the network again.
  if (response->rcode() == kRcodeNoError || response->rcode() == kRcodeNxDomain)
    context.dns_cache->insert(question, *response, clock.now());
  // The answer arrived inside the authenticated tunnel from the resolver we
  // asked, so its id is not checked against ours: it is simply replaced.
  response->set_id(query.id());
  co_return std::move(*response);
}

asio::awaitable<DnsResult<std::vector<asio::ip::address>>> lookup_ips(std::string name, RecordType type,
                                                                      const DnsContext& context) {
  DnsQuestion question{std::move(name), type, kClassIn};
  // The id depends only on the name and the type, so repeated lookups send the same id.
  auto query = build_query(question, random_query_id(question));
  if (!query) co_return std::unexpected(DnsError::invalid_query(std::move(query.error())));
  auto response = co_await resolve_query(std::move(*query), context);
  if (!response) co_return std::unexpected(std::move(response.error()));
  auto ips = extract_answer_ips(*response);
  // An empty address list becomes NoRecords named by type, for example "AAAA", whatever the
  // response code.
  if (ips.empty()) co_return std::unexpected(DnsError::no_records(record_type_name(type)));
  co_return ips;
}

asio::awaitable<DnsResult<std::vector<client::SocketAddr>>> resolve_host(std::string host, std::uint16_t port,
                                                                         const DnsContext& context) {
  // Plain address texts only: a zone suffix ("%eth0") is not a literal.
  std::error_code not_literal;
  // The error_code overload is used, so a host name that is not a literal fails quietly instead of
  // throwing.
  const auto literal = asio::ip::make_address(host, not_literal);
  // "fe80::1%eth0" parses as an address but contains '%', so it falls through to normalize_name.
  if (!not_literal && host.find('%') == std::string::npos)
    co_return std::vector<client::SocketAddr>{{literal, port}};

  auto name = normalize_name(host);
  if (!name) co_return std::unexpected(std::move(name.error()));

  using namespace asio::experimental::awaitable_operators;
  // The && operator waits for both lookups and yields both results; each is then judged on its
  // own.
  auto [v4, v6] =
      co_await (lookup_ips(*name, RecordType::A, context) && lookup_ips(*name, RecordType::AAAA, context));
  auto ips = addresses_or_log(std::move(v4), "A", host);
  auto more = addresses_or_log(std::move(v6), "AAAA", host);
  ips.insert(ips.end(), more.begin(), more.end());
  std::sort(ips.begin(), ips.end(), address_order);
  ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
  // Reached only when both families produced nothing, whether through failure or empty answers.
  if (ips.empty()) co_return std::unexpected(DnsError::no_records(fmt::format("{}:{}", host, port)));

  std::vector<client::SocketAddr> out;
  out.reserve(ips.size());
  for (const auto& ip : ips) out.push_back({ip, port});
  co_return out;
}

}  // namespace quenvex::dns
