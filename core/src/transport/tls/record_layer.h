#pragma once
// The application-data records of the decoy TLS, without I/O: the sealer
// turns plaintext into records, the opener turns received bytes back into
// plaintext. AES-256-GCM in the RFC 5288 layout: nonce = write IV (4) ||
// explicit nonce (8); additional data = explicit nonce, 0x17 03 03, length.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/crypto.h"
#include "transport/connection/transport.h"

namespace quenvex::transport::tls {

using WriteIv = std::array<std::uint8_t, 4>;

inline constexpr std::size_t kMaxRecordPlaintext = 16384;
inline constexpr std::size_t kRecordOverhead = 8 + crypto::kGcmTagLen;                   // 24
inline constexpr std::size_t kMaxRecordPayload = kMaxRecordPlaintext + kRecordOverhead;  // 16,408

inline constexpr std::string_view kRecordTooLarge = "TLS record payload too large";
inline constexpr std::string_view kRecordTooShort = "encrypted record too short";
inline constexpr std::string_view kDecryptFailed = "AES-GCM decryption failed";
inline constexpr std::string_view kEncryptFailed = "AES-GCM encryption failed";
// Records must arrive exactly in the order the peer sealed them, each once.
inline constexpr std::string_view kRecordOutOfSequence = "TLS record out of sequence";

class RecordSealer {
 public:
  RecordSealer(const crypto::AesKey& key, const WriteIv& iv);

  // Appends one record carrying `plaintext` (at most 16,384 bytes) to `out`
  // and moves to the next sequence number. False when the cipher refuses.
  [[nodiscard]] bool seal(ByteView plaintext, Bytes& out);
  std::uint64_t sequence() const { return sequence_; }

 private:
  std::unique_ptr<crypto::AesGcm> gcm_;  // held by pointer: the cipher itself does not move
  WriteIv iv_;
  std::uint64_t sequence_ = 0;
};

class RecordOpener {
 public:
  RecordOpener(const crypto::AesKey& key, const WriteIv& iv);

  // Free room at the end of the input buffer for the next transport read.
  std::span<std::uint8_t> space();
  void commit(std::size_t n) { end_ += n; }

  // The plaintext of the next record that carries some, decrypted in place
  // and valid until the next call of space() or next(); nullopt when more
  // bytes are needed. Records of other types and empty records are skipped.
  // A failure is kept: every later call reports it again.
  IoResult<std::optional<ByteView>> next();

  // Bytes of an unfinished record wait in the buffer.
  bool mid_record() const { return end_ > start_; }

 private:
  IoResult<std::optional<ByteView>> fail(std::string_view text);

  std::unique_ptr<crypto::AesGcm> gcm_;
  WriteIv iv_;
  std::uint64_t expected_sequence_ = 0;
  Bytes buf_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::optional<IoError> failed_;
};

}  // namespace quenvex::transport::tls
