#pragma once
// The core's own resolver: A and AAAA questions through VLESS UDP tunnels to
// public resolvers, answers kept in the context's cache. The API clients
// resolve their host with it; the operating system's resolver is never used.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include "client/client/socket_addr.h"
#include "dns/dns/dns_context.h"
#include "dns/dns/dns_error.h"
#include "dns/dns/dns_message.h"

namespace quenvex::dns {

inline constexpr auto kExchangeTimeLimit = std::chrono::seconds(15);

// An IP literal comes back at once. Otherwise the A and AAAA lookups run
// concurrently; one that fails is logged at debug level and counts as no
// address. The addresses (IPv4 first, each family by its bytes, no
// duplicates) with `port`; none at all: NoRecords "{host}:{port}".
// `context` must outlive the call.
asio::awaitable<DnsResult<std::vector<client::SocketAddr>>> resolve_host(std::string host, std::uint16_t port,
                                                                         const DnsContext& context);

// The addresses of one question; none: NoRecords with the type's name.
asio::awaitable<DnsResult<std::vector<asio::ip::address>>> lookup_ips(std::string name, RecordType type,
                                                                      const DnsContext& context);

// The response to a one-question query: from the cache while valid, else
// through the tunnels within 15 s. NOERROR and NXDOMAIN responses are
// cached. The response carries the query's id.
asio::awaitable<DnsResult<DnsMessage>> resolve_query(DnsMessage query, const DnsContext& context);

}  // namespace quenvex::dns
