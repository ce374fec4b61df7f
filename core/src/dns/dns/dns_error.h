#pragma once
// The resolver's error: four kinds, each carrying one text, with fixed
// display texts that the API clients embed in their own errors.
#include <expected>
#include <string>
#include <string_view>

namespace quenvex::dns {

class DnsError {
 public:
  enum class Kind { InvalidName, InvalidQuery, ResolveFailed, NoRecords };

  DnsError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static DnsError invalid_name(std::string t) { return {Kind::InvalidName, std::move(t)}; }
  static DnsError invalid_query(std::string t) { return {Kind::InvalidQuery, std::move(t)}; }
  static DnsError resolve_failed(std::string t) { return {Kind::ResolveFailed, std::move(t)}; }
  static DnsError no_records(std::string t) { return {Kind::NoRecords, std::move(t)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "invalid DNS name: <text>", "DNS resolve failed: <text>", ...
  std::string display() const;
  // The kind's name and the text quoted: ResolveFailed("...").
  std::string debug() const;

  friend bool operator==(const DnsError&, const DnsError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

template <typename T>
using DnsResult = std::expected<T, DnsError>;

std::string_view kind_name(DnsError::Kind kind);

}  // namespace quenvex::dns
