/*
 * Builds and parses AES-GCM application-data records without doing any I/O. RecordSealer writes
 * the header, an 8-byte explicit nonce equal to its sequence counter, then the ciphertext and tag
 * straight into the caller's buffer. RecordOpener owns its input buffer: the caller fills the span
 * from space(), reports the count with commit(), then calls next() until it gives nullopt. Both
 * sides build the GCM nonce and additional data with the same helpers, so a record opens only
 * under the same key, write IV and sequence number.
 */
#include "transport/tls/record_layer.h"

#include <cstring>
#include <exception>

#include "transport/tls/handshake_messages.h"

namespace quenvex::transport::tls {

namespace {

// Large enough for several full records per transport read.
constexpr std::size_t kInputBuffer = 8 * (kRecordHeaderLen + kMaxRecordPayload);

// Writes v big-endian: sequence 1 becomes seven zero bytes followed by 0x01.
void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// Inverse of put_u64: reads eight bytes, most significant first.
std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// The GCM nonce is the 4-byte write IV followed by the record's 8 explicit nonce bytes.
crypto::GcmNonce nonce_of(const WriteIv& iv, const std::uint8_t* explicit_nonce) {
  crypto::GcmNonce nonce{};
  std::memcpy(nonce.data(), iv.data(), iv.size());
  std::memcpy(nonce.data() + iv.size(), explicit_nonce, 8);
  return nonce;
}

// n is the plaintext length, not the record payload length. Example: n = 100 gives aad[11] = 0x00
// and aad[12] = 0x64.
std::array<std::uint8_t, 13> aad_of(const std::uint8_t* explicit_nonce, std::size_t n) {
  std::array<std::uint8_t, 13> aad{};
  std::memcpy(aad.data(), explicit_nonce, 8);
  aad[8] = kContentApplicationData;
  aad[9] = 0x03;
  aad[10] = 0x03;
  aad[11] = static_cast<std::uint8_t>(n >> 8);
  aad[12] = static_cast<std::uint8_t>(n);
  return aad;
}

}  // namespace

RecordSealer::RecordSealer(const crypto::AesKey& key, const WriteIv& iv)
    : gcm_(std::make_unique<crypto::AesGcm>(key)), iv_(iv) {}

bool RecordSealer::seal(ByteView plaintext, Bytes& out) {
  const std::size_t n = plaintext.size();
  // Example: 100 plaintext bytes give a payload of 124 (8 explicit nonce, 100 ciphertext, 16 tag),
  // so rec[3] = 0x00 and rec[4] = 0x7C.
  const std::size_t payload = kRecordOverhead + n;
  const std::size_t at = out.size();
  // The record goes after whatever out already held, and at marks where it starts so a failure can
  // undo it.
  out.resize(at + kRecordHeaderLen + payload);
  std::uint8_t* rec = out.data() + at;
  rec[0] = kContentApplicationData;
  rec[1] = 0x03;
  rec[2] = 0x03;
  rec[3] = static_cast<std::uint8_t>(payload >> 8);
  rec[4] = static_cast<std::uint8_t>(payload);
  std::uint8_t* explicit_nonce = rec + kRecordHeaderLen;
  put_u64(explicit_nonce, sequence_);
  try {
    // Ciphertext and tag are written right after the explicit nonce, inside out.
    gcm_->seal(nonce_of(iv_, explicit_nonce), aad_of(explicit_nonce, n), plaintext,
               {explicit_nonce + 8, n + crypto::kGcmTagLen});
  } catch (const std::exception&) {
    out.resize(at);
    return false;
  }
  // Only a successful seal advances the counter, so the peer's opener sees consecutive numbers.
  ++sequence_;
  return true;
}

RecordOpener::RecordOpener(const crypto::AesKey& key, const WriteIv& iv)
    : gcm_(std::make_unique<crypto::AesGcm>(key)), iv_(iv), buf_(kInputBuffer) {}

std::span<std::uint8_t> RecordOpener::space() {
  // When every byte has been consumed, rewinding both indexes restores the full buffer without
  // copying.
  if (start_ == end_) {
    start_ = end_ = 0;
  } else if (buf_.size() - end_ < kRecordHeaderLen + kMaxRecordPayload) {
    // Keep room for a whole record after the unfinished one.
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return {buf_.data() + end_, buf_.size() - end_};
}

IoResult<std::optional<ByteView>> RecordOpener::fail(std::string_view text) {
  failed_ = IoError(IoErrorKind::InvalidData, std::string(text));
  return std::unexpected(*failed_);
}

IoResult<std::optional<ByteView>> RecordOpener::next() {
  if (failed_) return std::unexpected(*failed_);
  for (;;) {
    const std::size_t avail = end_ - start_;
    if (avail < kRecordHeaderLen) return std::nullopt;
    std::uint8_t* rec = buf_.data() + start_;
    // The payload length is header bytes 3 and 4, big-endian.
    const std::size_t len = (std::size_t{rec[3]} << 8) | rec[4];
    if (len > kMaxRecordPayload) return fail(kRecordTooLarge);
    // An incomplete record stays in the buffer untouched until more bytes are committed.
    if (avail < kRecordHeaderLen + len) return std::nullopt;
    // The record is consumed before it is checked, so a skipped record is never seen again.
    start_ += kRecordHeaderLen + len;

    // Alerts, late handshake records and empty records carry nothing for us.
    if (rec[0] != kContentApplicationData || len == 0) continue;
    // Every application-data record must hold at least the explicit nonce and the tag.
    if (len < kRecordOverhead) return fail(kRecordTooShort);

    std::uint8_t* explicit_nonce = rec + kRecordHeaderLen;
    std::uint8_t* body = explicit_nonce + 8;
    const std::size_t n = len - kRecordOverhead;
    bool ok = false;
    try {
      // Input and output both start at body, so the plaintext overwrites the ciphertext inside
      // buf_.
      ok = gcm_->open(nonce_of(iv_, explicit_nonce), aad_of(explicit_nonce, n),
                      {body, n + crypto::kGcmTagLen}, {body, n});
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) return fail(kDecryptFailed);
    // Checked after authentication, so a forged nonce still reads as a
    // decryption failure; an authentic record out of place is a replay.
    if (get_u64(explicit_nonce) != expected_sequence_) return fail(kRecordOutOfSequence);
    ++expected_sequence_;
    // An authenticated empty plaintext still uses up a sequence number but is not returned.
    if (n == 0) continue;
    // Points into buf_, which space() may compact, hence the validity limit on the result.
    return ByteView(body, n);
  }
}

}  // namespace quenvex::transport::tls
