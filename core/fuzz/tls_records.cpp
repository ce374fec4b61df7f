// The record reader of the established decoy TLS (RecordOpener). The input
// is a list of steps; the first byte of each says what arrives:
//   bit 7 set:   a record sealed with the right key, carrying a plaintext of
//                the length in the next two bytes (at most 16,384);
//   bit 7 clear: the next (byte & 0x3F) + 1 input bytes as they are.
// Bits 0-3 of a sealed step pick how many bytes each transport read hands
// over (2^n), so records arrive split at every place. After every read the
// reader is drained.
//
// Whatever arrives, the reader only ever gives the plaintexts sealed here,
// each once, in order, empty ones skipped, and a failure stays.
//
// Slow by nature: every input gets a new reader, whose input buffer (eight
// whole records) is a fresh mapping under AddressSanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "fuzz_check.h"
#include "transport/tls/handshake_messages.h"
#include "transport/tls/record_layer.h"

using namespace quenvex;
using namespace quenvex::transport;
using namespace quenvex::transport::tls;

namespace {

const crypto::AesKey kKey = [] {
  crypto::AesKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return k;
}();
constexpr WriteIv kIv = {0xA0, 0xA1, 0xA2, 0xA3};

Bytes plaintext_of(std::size_t length, std::size_t salt) {
  Bytes p(length);
  for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<std::uint8_t>(i * 31 + salt);
  return p;
}

class Check {
 public:
  // Hands `bytes` to the reader `step` bytes a read, draining it after each.
  // As the record stream does, nothing is read once the reader has failed.
  void arrive(RecordOpener& opener, ByteView bytes, std::size_t step) {
    while (!bytes.empty() && !failure_) {
      auto space = opener.space();
      FUZZ_CHECK(!space.empty());
      const std::size_t n = std::min({step, space.size(), bytes.size()});
      std::copy_n(bytes.begin(), n, space.begin());
      opener.commit(n);
      bytes = bytes.subspan(n);
      drain(opener);
    }
  }

  void sealed(Bytes plaintext) {
    if (!plaintext.empty()) expected_.push_back(std::move(plaintext));
  }

  bool clean_end() const { return expected_.empty(); }
  bool failed() const { return failure_.has_value(); }

 private:
  void drain(RecordOpener& opener) {
    for (;;) {
      auto got = opener.next();
      if (failure_) {
        // A failure is kept: every later call reports it again.
        FUZZ_CHECK(!got && got.error().message() == *failure_);
        return;
      }
      if (!got) {
        failure_ = got.error().message();
        return;
      }
      if (!*got) return;
      FUZZ_CHECK(!(*got)->empty());
      FUZZ_CHECK(!expected_.empty());
      FUZZ_CHECK(
          std::equal((*got)->begin(), (*got)->end(), expected_.front().begin(), expected_.front().end()));
      expected_.pop_front();
    }
  }

  std::deque<Bytes> expected_;
  std::optional<std::string> failure_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RecordSealer sealer(kKey, kIv);
  RecordOpener opener(kKey, kIv);
  Check check;
  bool raw_seen = false;
  ByteView in(data, size);
  while (!in.empty()) {
    const std::uint8_t op = in[0];
    in = in.subspan(1);
    if (op & 0x80) {
      if (in.size() < 2) break;
      const std::size_t length = ((std::size_t{in[0]} << 8) | in[1]) % (kMaxRecordPlaintext + 1);
      in = in.subspan(2);
      Bytes plaintext = plaintext_of(length, sealer.sequence());
      Bytes record;
      FUZZ_CHECK(sealer.seal(plaintext, record));
      FUZZ_CHECK(record.size() == kRecordHeaderLen + kRecordOverhead + length);
      check.sealed(std::move(plaintext));
      check.arrive(opener, record, std::size_t{1} << (op & 0x0F));
    } else {
      const std::size_t n = std::min<std::size_t>((op & 0x3F) + 1, in.size());
      raw_seen = true;
      check.arrive(opener, in.first(n), n);
      in = in.subspan(n);
    }
  }
  // Sealed records alone all come out, and leave nothing behind.
  if (!raw_seen) FUZZ_CHECK(!check.failed() && check.clean_end() && !opener.mid_record());
  return 0;
}
