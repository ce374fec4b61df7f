#include "dns/dns/wire_scan.h"

#include <ldns/ldns.h>

#include <optional>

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

// The type of the record at `pos` as the codec reads it, moving `pos` past
// it; nullopt where the codec fails, which the decoder then reports.
std::optional<ldns_rr_type> read_record(const Bytes& wire, std::size_t& pos, ldns_pkt_section section) {
  ldns_rr* rr = nullptr;
  if (ldns_wire2rr(&rr, wire.data(), wire.size(), &pos, section) != LDNS_STATUS_OK) return std::nullopt;
  const ldns_rr_type type = ldns_rr_get_type(rr);
  ldns_rr_free(rr);
  return type;
}

// Where the type field of the record at `start` lies: after its owner name.
std::optional<std::size_t> type_field(const Bytes& wire, std::size_t start) {
  ldns_rdf* owner = nullptr;
  if (ldns_wire2dname(&owner, wire.data(), wire.size(), &start) != LDNS_STATUS_OK) return std::nullopt;
  ldns_rdf_deep_free(owner);
  return start;
}

}  // namespace

void retype_misfit_address_records(Bytes& wire) {
  if (wire.size() < kHeaderSize) return;
  Cursor at(wire);
  const std::size_t questions = at.u16_at(4);
  const std::size_t records = std::size_t{at.u16_at(6)} + at.u16_at(8) + at.u16_at(10);
  at.skip(kHeaderSize);
  for (std::size_t i = 0; i < questions; ++i) {
    if (!at.skip_name() || !at.has(4)) return;
    at.skip(4);
  }
  for (std::size_t i = 0; i < records; ++i) {
    if (!at.skip_name() || !at.has(kRecordFixedSize)) return;
    const std::size_t type_at = at.pos();
    const std::uint16_t data_length = at.u16_at(type_at + 8);
    auto wanted = address_length(at.u16_at(type_at));
    if (wanted && *wanted != data_length) {
      wire[type_at] = static_cast<std::uint8_t>(kTypeNull >> 8);
      wire[type_at + 1] = static_cast<std::uint8_t>(kTypeNull & 0xFF);
    }
    at.skip(kRecordFixedSize);
    if (!at.has(data_length)) return;
    at.skip(data_length);
  }
}

void retype_repeated_tsig_records(Bytes& wire) {
  if (wire.size() < kHeaderSize) return;
  const Cursor header(wire);
  std::size_t pos = kHeaderSize;
  for (std::size_t i = 0; i < header.u16_at(4); ++i)
    if (!read_record(wire, pos, LDNS_SECTION_QUESTION)) return;
  for (std::size_t i = 0; i < std::size_t{header.u16_at(6)} + header.u16_at(8); ++i)
    if (!read_record(wire, pos, LDNS_SECTION_ANSWER)) return;
  // As the codec does: a TSIG record it keeps counts as one additional
  // record less, so the section's loop ends one record earlier.
  std::size_t additional = header.u16_at(10);
  bool tsig_kept = false;
  for (std::size_t i = 0; i < additional;) {
    const std::size_t start = pos;
    auto type = read_record(wire, pos, LDNS_SECTION_ADDITIONAL);
    if (!type) return;
    if (*type == LDNS_RR_TYPE_TSIG && !tsig_kept) {
      tsig_kept = true;
      --additional;
      ++i;
      continue;
    }
    if (*type == LDNS_RR_TYPE_TSIG) {
      // Read again as NULL: its data then spans exactly its stated length.
      auto at = type_field(wire, start);
      if (!at) return;
      wire[*at] = static_cast<std::uint8_t>(kTypeNull >> 8);
      wire[*at + 1] = static_cast<std::uint8_t>(kTypeNull & 0xFF);
      pos = start;
      continue;
    }
    ++i;
  }
}

}  // namespace quenvex::dns
