#include "transport/tls/client_hello.h"

#include <algorithm>

#include "transport/peer_constants.h"
#include "transport/tls/key_schedule.h"

namespace quenvex::transport::tls {

namespace {

Bytes u16_list(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (auto v : values) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

Bytes server_name_extension(std::string_view host) {
  Bytes data = u16_list({static_cast<std::uint16_t>(host.size() + 3)});
  data.push_back(0x00);  // host name
  auto len = u16_list({static_cast<std::uint16_t>(host.size())});
  data.insert(data.end(), len.begin(), len.end());
  data.insert(data.end(), host.begin(), host.end());
  return data;
}

// The share is a fixed placeholder; the real key travels in the
// ClientKeyExchange.
Bytes key_share_extension() {
  Bytes data = u16_list({0x0024, 0x001D, 0x0020});
  for (std::uint8_t i = 0; i < 32; ++i) data.push_back(i);
  return data;
}

}  // namespace

TlsResult<ClientHello> build_client_hello(const TlsConfig& config, const runtime::Environment& env) {
  auto& random = *env.random;
  auto grease = [&] { return grease_value(random.next_u32() & 0x0F); };

  ClientHello hello;
  if (config.decoy && config.signing_key) {
    DecoyNonce nonce{};
    random.fill(nonce);
    const auto tag = decoy_random_tag(*config.signing_key, env.clock->unix_seconds(), nonce);
    std::copy(nonce.begin(), nonce.end(), hello.random.begin());
    std::copy(tag.begin(), tag.end(), hello.random.begin() + 16);
  } else {
    if (!config.decoy && config.server_name && config.server_name->empty())
      return std::unexpected(TlsError::config("Server name cannot be empty"));
    random.fill(hello.random);
  }

  if (config.grease) hello.cipher_suites.push_back(grease());
  hello.cipher_suites.insert(hello.cipher_suites.end(), kCipherSuites.begin(), kCipherSuites.end());

  if (config.grease) hello.extensions.push_back({grease(), {}});
  if (config.server_name) {
    const std::string_view host = config.decoy ? kDefaultDecoySni : *config.server_name;
    hello.extensions.push_back({kExtServerName, server_name_extension(host)});
  }
  hello.extensions.push_back({kExtSupportedVersions, {0x04, 0x03, 0x04, 0x03, 0x03}});
  Bytes groups =
      config.grease ? u16_list({8, grease(), 0x001D, 0x0017, 0x0018}) : u16_list({6, 0x001D, 0x0017, 0x0018});
  hello.extensions.push_back({kExtSupportedGroups, std::move(groups)});
  hello.extensions.push_back({kExtKeyShare, key_share_extension()});

  return hello;
}

}  // namespace quenvex::transport::tls
