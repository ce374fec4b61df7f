// Published known-answer vectors for every primitive the core wraps.
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "test_support.h"

namespace quenvex::crypto {
namespace {
using test::hex;
using test::hex_array;

// peek returns the digest so far without ending the hash. After peeking at "a", adding "bc" still
// gives the digest of "abc".
TEST(Crypto, Sha256OneShotAndIncremental) {
  auto abc = as_bytes("abc");
  EXPECT_EQ(to_hex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update(as_bytes("a"));
  auto partial = h.peek();
  h.update(as_bytes("bc"));
  EXPECT_EQ(h.peek(), sha256(abc));
  EXPECT_EQ(partial, sha256(as_bytes("a")));
}

struct HmacCase {
  std::string key_hex, data_hex, mac_hex;
};

TEST(Crypto, HmacSha256Rfc4231) {
  // The third key is 262 hex 'a' digits, which is 131 bytes, more than the 64-byte SHA-256 block.
  const HmacCase cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(262, 'a'), to_hex(as_bytes("Test Using Larger Than Block-Size Key - Hash Key First")),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac_hex);
    auto key = hex(c.key_hex), data = hex(c.data_hex);
    EXPECT_EQ(to_hex(hmac_sha256(key, data)), c.mac_hex);
    HmacSha256 pieces(key);
    // update returns the context, so calls chain. Splitting the data after 3 bytes must give the
    // same MAC as the one-shot call.
    pieces.update(ByteView(data).first(3)).update(ByteView(data).subspan(3));
    EXPECT_EQ(to_hex(pieces.finish()), c.mac_hex);
  }
}

TEST(Crypto, AesGcmNistVectorSealsOpensAndRejectsTampering) {
  auto key = hex_array<32>("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  auto nonce = hex_array<12>("cafebabefacedbaddecaf888");
  auto aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  auto plain =
      hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
          "25b16aedf5aa0de657ba637b39");
  // The ciphertext is as long as the 60-byte plaintext. The final 32 hex digits are the tag.
  const std::string expected =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
      "c5f61e6393ba7a0abcc9f662"
      "76fc6ece0f4e1768cddf8853bb2d551b";
  auto sealed = aes256gcm_seal(key, nonce, aad, plain);
  EXPECT_EQ(to_hex(sealed), expected);
  EXPECT_EQ(aes256gcm_open(key, nonce, aad, sealed), plain);

  // In place, with one reused context.
  AesGcm gcm(key);
  Bytes buf = plain;
  // The buffer holds the plaintext plus room for the tag. seal reads the first plain.size() bytes
  // and writes ciphertext and tag over the whole buffer.
  buf.resize(plain.size() + kGcmTagLen);
  gcm.seal(nonce, aad, ByteView(buf).first(plain.size()), buf);
  EXPECT_EQ(to_hex(buf), expected);
  // open decrypts in place, leaving the plaintext in the first plain.size() bytes.
  ASSERT_TRUE(gcm.open(nonce, aad, buf, buf));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buf.begin()));

  // Each of the next inputs must make open return nothing: one flipped ciphertext bit, a changed
  // nonce byte, missing associated data, and a 15-byte input too short to hold a tag.
  auto flipped = sealed;
  flipped[0] ^= 1;
  EXPECT_FALSE(aes256gcm_open(key, nonce, aad, flipped));
  auto other_nonce = nonce;
  other_nonce[11] ^= 1;
  EXPECT_FALSE(aes256gcm_open(key, other_nonce, aad, sealed));
  EXPECT_FALSE(aes256gcm_open(key, nonce, {}, sealed));
  EXPECT_FALSE(aes256gcm_open(key, nonce, aad, ByteView(sealed).first(15)));
}

TEST(Crypto, X25519Rfc7748) {
  auto alice = hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  auto bob = hex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  // Each side derives its public key, and each private key with the other side's public key must
  // give the same shared secret.
  auto alice_pub = x25519_public_from_private(alice);
  auto bob_pub = x25519_public_from_private(bob);
  EXPECT_EQ(to_hex(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(to_hex(x25519_agree(alice, bob_pub).value()), shared);
  EXPECT_EQ(to_hex(x25519_agree(bob, alice_pub).value()), shared);
  // A small-order point gives an all-zero secret, which is refused.
  EXPECT_FALSE(x25519_agree(alice, X25519Key{}));
}

TEST(Crypto, Ed25519Rfc8032) {
  struct Case {
    std::string seed, pub, msg, sig;
  };
  // The cases cover an empty message and a one-byte message. Ed25519 signing is deterministic, so
  // the signature must match byte for byte.
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
       "b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
       "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pub);
    auto seed = hex_array<32>(c.seed);
    auto pub = ed25519_public_from_seed(seed);
    EXPECT_EQ(to_hex(pub), c.pub);
    auto msg = hex(c.msg);
    auto sig = hex_array<64>(c.sig);
    EXPECT_EQ(ed25519_sign(seed, msg), sig);
    EXPECT_TRUE(ed25519_verify(pub, msg, sig));
    auto bad = sig;
    // Flips one bit in byte 5 of the signature; verify must refuse it.
    bad[5] ^= 0x40;
    EXPECT_FALSE(ed25519_verify(pub, msg, bad));
    // Appending one zero byte makes a different message, which the same signature must not verify.
    Bytes other = msg;
    other.push_back(0);
    EXPECT_FALSE(ed25519_verify(pub, other, sig));
  }
}

TEST(Crypto, RandomAndConstantTimeCompare) {
  std::array<std::uint8_t, 32> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  // Two independent 32-byte draws being equal has negligible chance, so equality here points at a
  // random source that does not fill.
  EXPECT_NE(a, b);
  EXPECT_TRUE(constant_time_equal(a, a));
  EXPECT_FALSE(constant_time_equal(a, b));
  // A 31-byte prefix is unequal to the 32-byte array even though every compared byte matches,
  // because the lengths differ.
  EXPECT_FALSE(constant_time_equal(ByteView(a).first(31), a));
}

TEST(Bytes, DecodeHexIsStrict) {
  // Upper and lower case hex digits are both accepted.
  EXPECT_EQ(decode_hex("00fFaB"), (Bytes{0x00, 0xff, 0xab}));
  // Empty input decodes to an empty byte string rather than failing.
  EXPECT_EQ(decode_hex(""), Bytes{});
  // Refused inputs: odd length, non-hex digits, leading or trailing spaces, and a 0x prefix.
  for (auto bad : {"0", "0g", "zz", " 00", "0x00", "00 "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_hex(bad));
  }
}

}  // namespace
}  // namespace quenvex::crypto
