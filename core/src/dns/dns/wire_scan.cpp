#include "dns/dns/wire_scan.h"

#include <optional>
#include <utility>

#include "dns/dns/dns_message.h"

namespace quenvex::dns {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kRecordFixedSize = 10;  // type, class, TTL, data length

class Cursor {
 public:
  explicit Cursor(Bytes& wire) : wire_(wire) {}

  bool has(std::size_t n) const { return pos_ <= wire_.size() && wire_.size() - pos_ >= n; }
  std::size_t pos() const { return pos_; }
  void skip(std::size_t n) { pos_ += n; }
  std::uint16_t u16_at(std::size_t at) const {
    return static_cast<std::uint16_t>(wire_[at] << 8 | wire_[at + 1]);
  }

  // Labels up to the root label or a compression pointer; the pointer's
  // target is not followed, it lies elsewhere in the message.
  bool skip_name() {
    while (has(1)) {
      const std::uint8_t length = wire_[pos_];
      if ((length & 0xC0) == 0xC0) {
        if (!has(2)) return false;
        pos_ += 2;
        return true;
      }
      if ((length & 0xC0) != 0) return false;
      pos_ += 1;
      if (length == 0) return true;
      if (!has(length)) return false;
      pos_ += length;
    }
    return false;
  }

 private:
  Bytes& wire_;
  std::size_t pos_ = 0;
};

std::optional<std::uint16_t> address_length(std::uint16_t type) {
  if (type == static_cast<std::uint16_t>(RecordType::A)) return 4;
  if (type == static_cast<std::uint16_t>(RecordType::AAAA)) return 16;
  return std::nullopt;
}

}  // namespace

void retype_mishandled_records(Bytes& wire) {
  if (wire.size() < kHeaderSize) return;
  Cursor at(wire);
  const std::size_t questions = at.u16_at(4);
  const std::size_t before_additional = std::size_t{at.u16_at(6)} + at.u16_at(8);
  const std::size_t records = before_additional + at.u16_at(10);
  at.skip(kHeaderSize);
  for (std::size_t i = 0; i < questions; ++i) {
    if (!at.skip_name() || !at.has(4)) return;
    at.skip(4);
  }
  bool tsig_seen = false;
  for (std::size_t i = 0; i < records; ++i) {
    if (!at.skip_name() || !at.has(kRecordFixedSize)) return;
    const std::size_t type_at = at.pos();
    const std::uint16_t type = at.u16_at(type_at);
    const std::uint16_t data_length = at.u16_at(type_at + 8);
    auto wanted = address_length(type);
    const bool extra_tsig = type == kTypeTsig && i >= before_additional && std::exchange(tsig_seen, true);
    if ((wanted && *wanted != data_length) || extra_tsig) {
      wire[type_at] = static_cast<std::uint8_t>(kTypeNull >> 8);
      wire[type_at + 1] = static_cast<std::uint8_t>(kTypeNull & 0xFF);
    }
    at.skip(kRecordFixedSize);
    if (!at.has(data_length)) return;
    at.skip(data_length);
  }
}

}  // namespace quenvex::dns
