#pragma once
// DNS messages as the resolver uses them: the question it asks, and an
// owned, decoded message (query or response) held by the ldns codec.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"

struct ldns_struct_pkt;

namespace quenvex::dns {

// Record types by their wire numbers; any other number may appear in a
// message and is carried as it is.
enum class RecordType : std::uint16_t { A = 1, AAAA = 28 };

// "A", "AAAA", or the codec's name of any other type.
std::string record_type_name(RecordType type);

inline constexpr std::uint16_t kClassIn = 1;

struct DnsQuestion {
  std::string name;  // fully qualified, as normalize_name gives it
  RecordType type = RecordType::A;
  std::uint16_t record_class = kClassIn;  // "class" is taken by the language
};

// Response codes the resolver branches on.
inline constexpr std::uint8_t kRcodeNoError = 0;
inline constexpr std::uint8_t kRcodeNxDomain = 3;

// One decoded message. Copies are deep; the codec's packet is never shared.
class DnsMessage {
 public:
  explicit DnsMessage(ldns_struct_pkt* owned) : packet_(owned) {}
  DnsMessage(const DnsMessage& other);
  DnsMessage& operator=(const DnsMessage& other);
  DnsMessage(DnsMessage&& other) noexcept : packet_(std::exchange(other.packet_, nullptr)) {}
  DnsMessage& operator=(DnsMessage&& other) noexcept;
  ~DnsMessage();

  std::uint16_t id() const;
  void set_id(std::uint16_t id);
  std::uint8_t rcode() const;
  std::size_t question_count() const;
  // The first question, when there is one.
  std::optional<DnsQuestion> first_question() const;

  ldns_struct_pkt* packet() const { return packet_; }

 private:
  ldns_struct_pkt* packet_ = nullptr;
};

// Query message for `question`: the given id, QR 0, opcode QUERY, RD 1, one
// question, nothing else (no EDNS record). A name the codec's parser
// refuses gives its message.
std::expected<DnsMessage, std::string> build_query(const DnsQuestion& question, std::uint16_t id);

// Wire form of a message, or the encoder's message.
std::expected<Bytes, std::string> encode_message(const DnsMessage& message);

// Decodes bytes from the network, or gives the decoder's message. An
// address record whose data length does not fit its type (A 4 bytes, AAAA
// 16) is kept as opaque data, so it carries no address and cannot fail the
// whole message; so is every TSIG record of the additional section after
// the first.
std::expected<DnsMessage, std::string> decode_message(ByteView wire);

}  // namespace quenvex::dns
