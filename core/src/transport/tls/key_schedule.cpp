#include "transport/tls/key_schedule.h"

#include <algorithm>

#include "transport/peer_constants.h"

namespace quenvex::transport::tls {

Bytes prf_sha256(ByteView secret, std::string_view label, ByteView seed, std::size_t length) {
  Bytes label_seed(label.begin(), label.end());
  label_seed.insert(label_seed.end(), seed.begin(), seed.end());

  Bytes out;
  out.reserve(length + 32);
  crypto::Digest a = crypto::hmac_sha256(secret, label_seed);  // A(1)
  while (out.size() < length) {
    crypto::HmacSha256 block(secret);
    block.update(a).update(label_seed);
    const auto piece = block.finish();
    out.insert(out.end(), piece.begin(), piece.end());
    a = crypto::hmac_sha256(secret, a);
  }
  crypto::cleanse(a);
  out.resize(length);
  return out;
}

DecoyTag decoy_random_tag(ByteView key, std::uint64_t unix_seconds, const DecoyNonce& nonce) {
  std::array<std::uint8_t, 8> t{};
  for (int i = 0; i < 8; ++i) t[i] = static_cast<std::uint8_t>(unix_seconds >> (56 - 8 * i));
  crypto::HmacSha256 mac(key);
  mac.update(as_bytes(kDecoyClientRandomLabel)).update(t).update(nonce);
  const auto full = mac.finish();
  DecoyTag tag{};
  std::copy_n(full.begin(), tag.size(), tag.begin());
  return tag;
}

crypto::Digest ske_tag(ByteView key, ByteView ske_params, const Random& client_random,
                       const Random& server_random) {
  crypto::HmacSha256 mac(key);
  mac.update(ske_params).update(client_random).update(server_random);
  return mac.finish();
}

}  // namespace quenvex::transport::tls
