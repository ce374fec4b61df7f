// Offline verification of the device secret: an Ed25519 signature by the
// asset key over the payload's text, then "exp" after the current second.
// Tokens are signed here with a key made by OpenSSL; one fixed token carries
// a signature computed apart, with Python's cryptography package.
#include <gtest/gtest.h>

#include <memory>

#include <openssl/evp.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "securestore/in_memory_secure_storage.h"
#include "services/app_settings.h"
#include "services/clock.h"
#include "services/device_secret_service.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Holds one Ed25519 key, either freshly generated or built from a raw seed, so tests can sign
// tokens that the service checks against the key asset.
class Ed25519Signer {
 public:
  Ed25519Signer() : key_(generate()) {}
  // The seed's bytes are the raw private key, so a fixed seed gives the same key and the same
  // signatures on every run.
  explicit Ed25519Signer(const QByteArray& seed)
      : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(seed.constData()),
                                          seed.size()),
             &EVP_PKEY_free) {}

  // Copies the raw 32-byte public key, the form that the key asset holds as hex.
  QByteArray publicKey() const {
    QByteArray raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
  }

  // Ed25519 signs the whole message in one call with no separate digest, hence the null digest and
  // EVP_DigestSign rather than update calls; the result fills all 64 bytes. EXPECT_EQ records a
  // failed OpenSSL call without stopping the test.
  QByteArray sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    std::size_t size = signature.size();
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(message.constData()), message.size()),
              1);
    return signature;
  }

 private:
  // Makes a random key, so a default-built signer signs with a key other than the fixture's and
  // its signatures must be refused.
  static PkeyPtr generate() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key);
    return PkeyPtr(key, &EVP_PKEY_free);
  }
  PkeyPtr key_;
};

// Uses the URL-safe alphabet and no '=' padding: 64 signature bytes become 86 characters rather
// than 88.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class DeviceSecretVerifyTest : public ::testing::Test {
 protected:
  // Points the asset directory at a fresh temporary directory, fixes the clock at 1800000000 s
  // plus 900 ms, and writes this signer's public key as hex with a trailing newline. The current
  // second, 1800000000, is the boundary that the expiry cases probe.
  void SetUp() override {
    ASSERT_TRUE(assets_.isValid());
    AppSettings settings = saved_;
    settings.assetsDir = assets_.path();
    AppSettings::set(settings);
    clock_.setNow(QDateTime::fromMSecsSinceEpoch(1'800'000'000'900, Qt::UTC));
    Clock::install(&clock_);
    writeKey(signer_.publicKey().toHex() + "\n");
  }
  // Removes the manual clock and restores the settings read into saved_ when the fixture was
  // built, so no later test inherits the temporary asset directory.
  void TearDown() override {
    Clock::install(nullptr);
    AppSettings::set(saved_);
  }

  void writeKey(const QByteArray& text) {
    QFile file(QDir(assets_.path()).filePath("device_public_key.hex"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // The signature covers the payload part's text as written (its Latin-1 bytes), not the decoded
  // JSON; a dot and the base64url signature follow.
  QString signedBy(const Ed25519Signer& signer, const QString& payloadPart) const {
    return payloadPart + "." + base64Url(signer.sign(payloadPart.toLatin1()));
  }
  QString token(const QByteArray& payloadJson) const { return signedBy(signer_, base64Url(payloadJson)); }
  bool verify(const QString& token) const { return service_.verifySecret(token); }

  // Read during construction, before SetUp changes the settings.
  const AppSettings saved_ = AppSettings::current();
  QTemporaryDir assets_;
  ManualClock clock_;
  Ed25519Signer signer_;
  DeviceSecretService service_{std::make_shared<securestore::InMemorySecureStorage>(), nullptr, {}};
};

TEST_F(DeviceSecretVerifyTest, SignatureOverThePayloadTextAndExpiryDecide) {
  // exp 1800000001 is one second after the clock's current second, the earliest expiry that is
  // accepted.
  const QString good = token(R"({"exp":1800000001,"device":"d1"})");
  ASSERT_EQ(good.section('.', 1).size(), 86);
  // A payload whose base64url is not a multiple of four long, so the same
  // JSON can be written padded.
  const QString unpadded = base64Url(R"({"exp":1900000000,"d":12})");
  // The 25 bytes of JSON give 34 base64url characters, and 34 mod 4 = 2, so the padded spelling
  // adds "==": the same bytes, but a different text from the one that was signed.
  ASSERT_EQ(unpadded.size() % 4, 2);
  const QString unpaddedSignature = signedBy(signer_, unpadded).section('.', 1);
  QString tamperedDigit = good;
  // Index 5 lies inside the payload part; swapping 'A' and 'B' keeps the text valid base64url, so
  // only the signature check can catch the change.
  tamperedDigit[5] = tamperedDigit[5] == u'A' ? u'B' : u'A';
  // Two payload parts joined by a dot and signed as one text, which makes a token of three
  // dot-separated parts.
  const QString dottedPayload = base64Url(R"({"exp":1900000000})") + "." + base64Url(R"({"exp":1900000000})");

  struct Case {
    const char* name;
    QString token;
    bool valid;
  };
  // exp must be a JSON integer strictly after the current second: 1.9e9, 1900000000.0 and
  // "1900000000" are refused although they have the same value. Padding added to the signature is
  // tolerated, but padding added to the payload changes the signed text.
  const Case cases[] = {
      {"unpadded signature of 86 characters", good, true},
      {"padded signature", good + "==", true},
      {"padded payload the signature did not cover", unpadded + "==." + unpaddedSignature, false},
      {"exp in the current second", token(R"({"exp":1800000000})"), false},
      {"exp in the past", token(R"({"exp":1700000000})"), false},
      {"fractional exp", token(R"({"exp":1900000000.0})"), false},
      {"exp with an exponent", token(R"({"exp":1.9e9})"), false},
      {"exp as text", token(R"({"exp":"1900000000"})"), false},
      {"no exp", token(R"({"device":"d1"})"), false},
      {"payload not an object", token(R"([1900000000])"), false},
      {"payload not UTF-8", token("{\"exp\":1900000000,\"d\":\"\xFF\"}"), false},
      {"payload not base64url", signedBy(signer_, "e30*"), false},
      {"signed payload holding a dot", signedBy(signer_, dottedPayload), false},
      {"one payload character changed", tamperedDigit, false},
      {"no dot", base64Url(R"({"exp":1900000000})"), false},
      {"signature not base64url", good.left(good.size() - 2) + "+/", false},
      {"signature cut short", good.left(good.size() - 4), false},
      {"signature of another key", signedBy(Ed25519Signer(), unpadded), false},
      {"empty", QString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify(c.token), c.valid);
  }
  // The unpadded spelling of the same payload verifies, so the refusal above comes only from the
  // added padding.
  EXPECT_TRUE(verify(unpadded + "." + unpaddedSignature));
}

TEST_F(DeviceSecretVerifyTest, KeyAssetIsTrimmedHexOfThirtyTwoBytes) {
  const QString good = token(R"({"exp":1900000000})");
  const QByteArray hex = signer_.publicKey().toHex();
  struct Case {
    const char* name;
    QByteArray asset;
    bool valid;
  };
  // The asset is trimmed and read in either case; 64 hex digits, even with a stray 65th digit, are
  // accepted. 62 or 63 digits (31 bytes), 66 digits (33 bytes), a non-hex pair or a leading sign
  // are refused.
  const Case cases[] = {
      {"surrounded by white space", "  \t" + hex + "\r\n\n", true},
      {"upper case", hex.toUpper(), true},
      {"trailing odd digit ignored", hex + "7", true},
      {"odd length, one byte short", hex.left(63), false},
      {"one byte short", hex.left(62), false},
      {"one byte long", hex + "00", false},
      {"not hex", hex.left(62) + "zz", false},
      {"signed number", "+" + hex.mid(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The asset is rewritten before each check, so these cases can differ only if every
    // verification reads the file again.
    writeKey(c.asset);
    EXPECT_EQ(verify(good), c.valid);
  }
  // With the file gone, verification fails instead of falling back to the key read earlier.
  ASSERT_TRUE(QFile::remove(QDir(assets_.path()).filePath("device_public_key.hex")));
  EXPECT_FALSE(verify(good));
}

TEST_F(DeviceSecretVerifyTest, EachRefusalNamesTheCheckThatFailed) {
  const QString good = token(R"({"exp":1900000000})");
  struct Case {
    const char* name;
    QString token;
    SecretCheck check;
  };
  // A signature of the wrong length counts as not signed, while a full-length signature from
  // another key is a bad signature. A missing exp is reported as expired.
  const Case cases[] = {
      {"valid", good, SecretCheck::valid},
      {"no dot", base64Url(R"({"exp":1900000000})"), SecretCheck::notSigned},
      {"signature cut short", good.left(good.size() - 4), SecretCheck::notSigned},
      {"signature of another key", signedBy(Ed25519Signer(), base64Url(R"({"exp":1900000000})")),
       SecretCheck::badSignature},
      {"payload not an object", token(R"([1900000000])"), SecretCheck::badPayload},
      {"exp in the past", token(R"({"exp":1700000000})"), SecretCheck::expired},
      {"no exp", token(R"({"device":"d1"})"), SecretCheck::expired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service_.checkSecret(c.token), c.check);
  }
  ASSERT_TRUE(QFile::remove(QDir(assets_.path()).filePath("device_public_key.hex")));
  EXPECT_EQ(service_.checkSecret(good), SecretCheck::noPublicKey);
  // The cause names no part of the token.
  for (const SecretCheck check : {SecretCheck::notSigned, SecretCheck::noPublicKey, SecretCheck::badSignature,
                                  SecretCheck::badPayload, SecretCheck::expired}) {
    const QString cause = describeSecretCheck(check);
    EXPECT_FALSE(cause.isEmpty());
    EXPECT_FALSE(cause.contains(good.section('.', 0, 0))) << cause.toStdString();
  }
}

// Seed 00 01 .. 1f; payload {"exp":1900000000,"sub":"device"}; the signature
// was computed with Python's cryptography (Ed25519PrivateKey.sign).
constexpr const char* kPythonPayloadPart = "eyJleHAiOjE5MDAwMDAwMDAsInN1YiI6ImRldmljZSJ9";
constexpr const char* kPythonPublicKeyHex =
    "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8";
constexpr const char* kPythonSignatureHex =
    "36595dd3256ef91aa96c4a6cd29df0993b5ce1f2ae0e99c2ef4fd5d0ef9b4c60"
    "01f033c2d5fd0e3f4ecff624f3727cb5af93cfbd1e4c64131eb1d98f8333f30a";

TEST_F(DeviceSecretVerifyTest, AgreesWithAnIndependentSigner) {
  // The seed bytes are 0, 1, ..., 31.
  QByteArray seed(32, '\0');
  for (int i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i);
  const Ed25519Signer fixed(seed);
  // Ed25519 signing is deterministic, so the same seed and payload must reproduce exactly the key
  // and signature computed outside this code.
  EXPECT_EQ(fixed.publicKey().toHex(), kPythonPublicKeyHex);
  EXPECT_EQ(fixed.sign(kPythonPayloadPart).toHex(), kPythonSignatureHex);

  // Replaces the signer's key with the fixed one, written this time without a newline.
  writeKey(kPythonPublicKeyHex);
  const QString pythonToken =
      QString::fromLatin1(kPythonPayloadPart) + "." + base64Url(QByteArray::fromHex(kPythonSignatureHex));
  // A token whose signature was made outside this code verifies as well.
  EXPECT_TRUE(verify(pythonToken));
}

}  // namespace
}  // namespace quenvex::app
