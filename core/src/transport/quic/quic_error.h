#pragma once
// The QUIC carrier's error: six kinds, each carrying one text, with fixed
// display texts that the tunnel client embeds in its own error.
#include <expected>
#include <string>
#include <string_view>

namespace quenvex::transport::quic {

class QuicCarrierError {
 public:
  enum class Kind { Endpoint, Connect, Tls, Stream, Read, Write };

  QuicCarrierError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static QuicCarrierError endpoint(std::string t) { return {Kind::Endpoint, std::move(t)}; }
  static QuicCarrierError connect(std::string t) { return {Kind::Connect, std::move(t)}; }
  static QuicCarrierError tls(std::string t) { return {Kind::Tls, std::move(t)}; }
  static QuicCarrierError stream(std::string t) { return {Kind::Stream, std::move(t)}; }
  static QuicCarrierError read(std::string t) { return {Kind::Read, std::move(t)}; }
  static QuicCarrierError write(std::string t) { return {Kind::Write, std::move(t)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "quic carrier endpoint error: <text>" and so on.
  std::string display() const;
  // The kind's name and the text quoted: Endpoint("...").
  std::string debug() const;

  friend bool operator==(const QuicCarrierError&, const QuicCarrierError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

template <typename T>
using QuicResult = std::expected<T, QuicCarrierError>;

std::string_view kind_name(QuicCarrierError::Kind kind);

}  // namespace quenvex::transport::quic
