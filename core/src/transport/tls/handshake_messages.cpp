#include "transport/tls/handshake_messages.h"

#include <algorithm>

namespace quenvex::transport::tls {

namespace {

void put_u8(Bytes& out, std::size_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
void put_u16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_u24(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  put_u16(out, v & 0xFFFF);
}
void put(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A bounds-checked reader; every take fails once the body runs out.
class Reader {
 public:
  explicit Reader(ByteView b) : b_(b) {}
  std::size_t left() const { return b_.size() - at_; }
  bool u8(std::size_t& v) { return take(1, v); }
  bool u16(std::size_t& v) { return take(2, v); }
  bool u24(std::size_t& v) { return take(3, v); }
  bool bytes(std::size_t n, ByteView& v) {
    if (left() < n) return false;
    v = b_.subspan(at_, n);
    at_ += n;
    return true;
  }

 private:
  bool take(std::size_t n, std::size_t& v) {
    if (left() < n) return false;
    v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b_[at_ + i];
    at_ += n;
    return true;
  }
  ByteView b_;
  std::size_t at_ = 0;
};

}  // namespace

Bytes serialize_client_hello(const ClientHello& hello) {
  Bytes out;
  put_u16(out, std::min<std::uint16_t>(hello.version, kTls12));
  put(out, hello.random);
  put_u8(out, hello.session_id.size());
  put(out, hello.session_id);
  put_u16(out, hello.cipher_suites.size() * 2);
  for (auto suite : hello.cipher_suites) put_u16(out, suite);
  put_u8(out, hello.compression_methods.size());
  put(out, hello.compression_methods);
  if (!hello.extensions.empty()) {
    std::size_t total = 0;
    for (const auto& ext : hello.extensions) total += 4 + ext.data.size();
    put_u16(out, total);
    for (const auto& ext : hello.extensions) {
      put_u16(out, ext.extension_type);
      put_u16(out, ext.data.size());
      put(out, ext.data);
    }
  }
  return out;
}

TlsResult<ServerHello> parse_server_hello(ByteView body) {
  auto fail = [](const char* text) { return std::unexpected(TlsError::handshake(text)); };
  if (body.size() < 34) return fail("ServerHello message too short");
  ServerHello hello;
  hello.version = static_cast<std::uint16_t>((body[0] << 8) | body[1]);
  if (hello.version != kTls12) return fail("Unsupported TLS version in ServerHello");
  if (body.size() < 35) return fail("ServerHello message too short");
  std::copy_n(body.begin() + 2, 32, hello.random.begin());
  const std::size_t sid = body[34];
  if (body.size() < 35 + sid) return fail("Invalid session ID length");
  if (body.size() < 38 + sid) return fail("Invalid cipher suite data");
  hello.session_id.assign(body.begin() + 35, body.begin() + 35 + sid);
  hello.cipher_suite = static_cast<std::uint16_t>((body[35 + sid] << 8) | body[36 + sid]);
  hello.compression_method = body[37 + sid];
  return hello;
}

TlsResult<std::vector<Bytes>> parse_certificate(ByteView body) {
  auto fail = [](const char* text) { return std::unexpected(TlsError::certificate(text)); };
  if (body.empty()) return fail("Certificate message is empty");
  Reader r(body);
  std::size_t chain_len = 0;
  if (!r.u24(chain_len)) return fail("Certificate message too short for chain length");
  ByteView chain_bytes;
  if (!r.bytes(chain_len, chain_bytes)) return fail("Certificate chain data truncated");
  if (chain_len < 3) return fail("Certificate chain contains no entries");
  std::vector<Bytes> certificates;
  Reader chain(chain_bytes);
  while (chain.left() >= 3) {
    std::size_t len = 0;
    ByteView cert;
    chain.u24(len);
    if (!chain.bytes(len, cert)) return fail("Certificate entry data truncated");
    certificates.emplace_back(cert.begin(), cert.end());
  }
  return certificates;
}

TlsResult<ClientHello> parse_client_hello(ByteView body) {
  auto too_short = [] { return std::unexpected(TlsError::handshake("ClientHello message too short")); };
  if (body.size() < 34) return too_short();
  Reader r(body);
  ClientHello hello;
  std::size_t v = 0;
  ByteView random, skipped, suites;
  r.u16(v);
  hello.version = static_cast<std::uint16_t>(v);
  r.bytes(32, random);
  std::copy(random.begin(), random.end(), hello.random.begin());
  std::size_t sid_len = 0, suites_len = 0, comp_len = 0;
  if (!r.u8(sid_len) || !r.bytes(sid_len, skipped)) return too_short();
  if (!r.u16(suites_len) || !r.bytes(suites_len, suites)) return too_short();
  for (std::size_t i = 0; i + 1 < suites.size(); i += 2) {
    const auto suite = static_cast<std::uint16_t>((suites[i] << 8) | suites[i + 1]);
    if (!is_grease(suite)) hello.cipher_suites.push_back(suite);
  }
  if (hello.cipher_suites.empty()) hello.cipher_suites.assign(kCipherSuites.begin(), kCipherSuites.end());
  if (!r.u8(comp_len) || !r.bytes(comp_len, skipped)) return too_short();
  hello.compression_methods.clear();
  std::size_t ext_total = 0;
  ByteView ext_bytes;
  if (r.left() == 0) return hello;
  if (!r.u16(ext_total) || !r.bytes(ext_total, ext_bytes)) return too_short();
  Reader ext(ext_bytes);
  while (ext.left() > 0) {
    std::size_t type = 0, len = 0;
    ByteView data;
    if (!ext.u16(type) || !ext.u16(len) || !ext.bytes(len, data)) return too_short();
    if (is_grease(static_cast<std::uint16_t>(type))) continue;
    hello.extensions.push_back({static_cast<std::uint16_t>(type), Bytes(data.begin(), data.end())});
  }
  return hello;
}

Bytes serialize_server_hello(const ServerHello& hello) {
  Bytes out;
  put_u16(out, hello.version);
  put(out, hello.random);
  put_u8(out, hello.session_id.size());
  put(out, hello.session_id);
  put_u16(out, hello.cipher_suite);
  put_u8(out, hello.compression_method);
  return out;
}

TlsResult<Bytes> serialize_certificate(std::span<const Bytes> certificates) {
  std::size_t chain_len = 0;
  for (const auto& cert : certificates) {
    if (cert.size() > 0xFFFFFF) return std::unexpected(TlsError::handshake("Certificate data too large"));
    chain_len += 3 + cert.size();
  }
  if (chain_len > 0xFFFFFF) return std::unexpected(TlsError::handshake("Certificate data too large"));
  Bytes out;
  put_u24(out, chain_len);
  for (const auto& cert : certificates) {
    put_u24(out, cert.size());
    put(out, cert);
  }
  return out;
}

}  // namespace quenvex::transport::tls
