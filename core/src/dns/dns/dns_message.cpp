/*
 * Wraps ldns packets. DnsMessage owns one ldns_pkt, which is cloned on copy and freed on
 * destruction, and the free functions build queries, encode messages to wire bytes and decode wire
 * bytes. Decoding runs two passes over a copy of the wire before ldns parses it. Text that ldns
 * allocates is freed with free through unique_ptr deleters.
 */
#include "dns/dns/dns_message.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

#include "dns/dns/wire_scan.h"

namespace quenvex::dns {

namespace {

struct RdfFree {
  void operator()(ldns_rdf* r) const { ldns_rdf_deep_free(r); }
};
struct TextFree {
  void operator()(char* s) const { std::free(s); }
};

}  // namespace

std::string record_type_name(RecordType type) {
  switch (type) {
    case RecordType::A: return "A";
    case RecordType::AAAA: return "AAAA";
  }
  // Other types use ldns's name for them; if ldns returns nothing, the number itself is the name.
  std::unique_ptr<char, TextFree> text(ldns_rr_type2str(static_cast<ldns_rr_type>(type)));
  return text ? std::string(text.get()) : std::to_string(static_cast<std::uint16_t>(type));
}

DnsMessage::DnsMessage(const DnsMessage& other)
    : packet_(other.packet_ ? ldns_pkt_clone(other.packet_) : nullptr) {}

DnsMessage& DnsMessage::operator=(const DnsMessage& other) {
  // Copies into a temporary and moves it in, so the old packet is freed only after the clone
  // exists.
  if (this != &other) *this = DnsMessage(other);
  return *this;
}

DnsMessage& DnsMessage::operator=(DnsMessage&& other) noexcept {
  if (this != &other) {
    if (packet_) ldns_pkt_free(packet_);
    packet_ = std::exchange(other.packet_, nullptr);
  }
  return *this;
}

DnsMessage::~DnsMessage() {
  if (packet_) ldns_pkt_free(packet_);
}

// These accessors assume a packet is present; a moved-from message has none.
std::uint16_t DnsMessage::id() const { return ldns_pkt_id(packet_); }
void DnsMessage::set_id(std::uint16_t id) { ldns_pkt_set_id(packet_, id); }
std::uint8_t DnsMessage::rcode() const { return static_cast<std::uint8_t>(ldns_pkt_get_rcode(packet_)); }
std::size_t DnsMessage::question_count() const { return ldns_rr_list_rr_count(ldns_pkt_question(packet_)); }

std::optional<DnsQuestion> DnsMessage::first_question() const {
  if (question_count() == 0) return std::nullopt;
  const ldns_rr* rr = ldns_rr_list_rr(ldns_pkt_question(packet_), 0);
  // The owner name comes out in ldns's text form; if ldns returns nothing, the name is empty.
  std::unique_ptr<char, TextFree> name(ldns_rdf2str(ldns_rr_owner(rr)));
  return DnsQuestion{name ? std::string(name.get()) : std::string(),
                     static_cast<RecordType>(ldns_rr_get_type(rr)),
                     static_cast<std::uint16_t>(ldns_rr_get_class(rr))};
}

std::expected<DnsMessage, std::string> build_query(const DnsQuestion& question, std::uint16_t id) {
  ldns_rdf* parsed = nullptr;
  const ldns_status status = ldns_str2rdf_dname(&parsed, question.name.c_str());
  // A name ldns cannot parse fails with ldns's own error text, and no packet is built.
  if (status != LDNS_STATUS_OK) return std::unexpected(std::string(ldns_get_errorstr_by_id(status)));
  // The packet takes the name; RD is the only flag a query sets.
  ldns_pkt* packet = ldns_pkt_query_new(parsed, static_cast<ldns_rr_type>(question.type),
                                        static_cast<ldns_rr_class>(question.record_class), LDNS_RD);
  if (!packet) return std::unexpected(std::string("cannot allocate DNS message"));
  ldns_pkt_set_id(packet, id);
  return DnsMessage(packet);
}

std::expected<Bytes, std::string> encode_message(const DnsMessage& message) {
  std::uint8_t* wire = nullptr;
  std::size_t size = 0;
  const ldns_status status = ldns_pkt2wire(&wire, message.packet(), &size);
  // ldns allocates the wire buffer; taking ownership before the status check frees it on the error
  // path and, on success, after the copy below.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(wire, &std::free);
  if (status != LDNS_STATUS_OK) return std::unexpected(std::string(ldns_get_errorstr_by_id(status)));
  return Bytes(wire, wire + size);
}

std::expected<DnsMessage, std::string> decode_message(ByteView wire) {
  Bytes copy(wire.begin(), wire.end());
  // The two passes work on a private copy, leaving the caller's bytes untouched.
  retype_misfit_address_records(copy);
  retype_repeated_tsig_records(copy);
  ldns_pkt* packet = nullptr;
  const ldns_status status = ldns_wire2pkt(&packet, copy.data(), copy.size());
  if (status != LDNS_STATUS_OK) {
    // Any packet left behind on failure is freed before the error returns.
    if (packet) ldns_pkt_free(packet);
    return std::unexpected(std::string(ldns_get_errorstr_by_id(status)));
  }
  return DnsMessage(packet);
}

}  // namespace quenvex::dns
