/*
 * Checks, encodes and decodes the single HTTP/1.1 exchange of the API client.
 * validate_http_request_parts and validate_extra_headers apply token and control-byte rules before
 * encode_http_request lays out the request line, fixed headers, caller lines and body.
 * decode_http_response cuts the head at the first blank line and requires it to be UTF-8. It then
 * reads the status, Content-Length and Transfer-Encoding, and keeps the body up to the declared
 * length. Every failure becomes a Protocol ApiError carrying a short text.
 */
#include "client/api/http_codec.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "text/ascii.h"

namespace quenvex::client::api {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// Shared by split_white_space and trim; CR and LF count as white space.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// RFC 9110 token characters.
bool is_token_char(char c) {
  if (is_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_|~`").find(c) != std::string_view::npos;
}

// Tab is the only C0 control allowed; bytes 0x80 and above pass, so UTF-8 text is accepted in
// values.
bool is_forbidden_value_byte(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Keeps empty parts: "a\r\n\r\nb" gives "a", "", "b", and empty text gives one empty part. A
// trailing CRLF in header_lines therefore yields an empty line, which check_header_line refuses.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Runs of white space act as one separator and no empty token is produced; min turns npos into the
// remaining length.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  for (;;) {
    auto start = text.find_first_not_of(kWhiteSpace);
    if (start == std::string_view::npos) return tokens;
    text.remove_prefix(start);
    auto end = std::min(text.find_first_of(kWhiteSpace), text.size());
    tokens.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

std::string_view trim(std::string_view text) {
  auto start = text.find_first_not_of(kWhiteSpace);
  // All white space, or empty input, yields an empty view.
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kWhiteSpace);
  return text.substr(start, end - start + 1);
}

std::optional<std::string> check_header_line(std::string_view line) {
  if (line.empty()) return "empty header line";
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return "header missing colon";
  auto name = line.substr(0, colon);
  if (name.empty()) return "empty header name";
  if (!std::all_of(name.begin(), name.end(), is_token_char)) return "invalid header name";
  auto value = line.substr(colon + 1);
  // Only one leading space is dropped; the rest of the value is checked as is, not trimmed.
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (std::any_of(value.begin(), value.end(), [](char c) { return is_forbidden_value_byte(c); }))
    return "invalid header value";
  return std::nullopt;
}

// The range the byte after a multi-byte lead must fall in (shortest forms
// and no surrogates only).
std::pair<std::uint8_t, std::uint8_t> second_byte_range(std::uint8_t lead) {
  // E0 needs A0 or above (no overlong three-byte forms), ED stops at 9F (no surrogates), F0 needs
  // 90 or above (no overlong four-byte forms), and F4 stops at 8F (nothing above U+10FFFF).
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

std::size_t sequence_width(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Continuation bytes 80–BF, the overlong leads C0 and C1, and F5–FF cannot start a sequence.
  return 0;
}

struct HeadFields {
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
};

std::expected<HeadFields, std::string> read_header_lines(const std::vector<std::string_view>& lines) {
  HeadFields fields;
  // Starts at 1 to skip the status line. Lines without a colon are ignored, and a later
  // Content-Length replaces an earlier one.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    auto name = lines[i].substr(0, colon);
    auto value = lines[i].substr(colon + 1);
    if (text::equals_ascii_ignoring_case(name, "content-length")) {
      auto n = parse_decimal(trim(value), std::numeric_limits<std::uint64_t>::max());
      if (!n) return std::unexpected("invalid Content-Length: " + n.error());
      fields.content_length = *n;
    } else if (text::equals_ascii_ignoring_case(name, "transfer-encoding")) {
      // A comma list such as "gzip, Chunked" sets the flag when any trimmed item matches.
      for (auto item : split(value, ","))
        if (text::equals_ascii_ignoring_case(trim(item), "chunked")) fields.chunked = true;
    }
  }
  return fields;
}

std::expected<std::uint16_t, std::string> read_status_line(std::string_view line) {
  auto tokens = split_white_space(line);
  if (tokens.empty()) return std::unexpected("HTTP version missing");
  if (tokens[0].size() < 5 || !tokens[0].starts_with("HTTP/"))
    return std::unexpected("invalid HTTP status line");
  if (tokens.size() < 2) return std::unexpected("HTTP status missing");
  // Only the second token is read, so the reason phrase is ignored: "HTTP/1.1 200 OK" gives 200,
  // while "HTTP/1.1 70000" fails as too large.
  auto status = parse_decimal(tokens[1], std::numeric_limits<std::uint16_t>::max());
  if (!status) return std::unexpected("invalid HTTP status: " + status.error());
  return static_cast<std::uint16_t>(*status);
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

// Accepts one leading '+' but no sign '-', no spaces and no empty digit string.
std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before value * 10 + digit can exceed max. With max 65535, value 6553 and digit 6:
    // (65535 - 6) / 10 = 6552 < 6553, so it fails; digit 5 gives 6553, which passes and yields
    // 65535.
    if (value > (max - digit) / 10) return std::unexpected("number too large to fit in target type");
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string> utf8_error(ByteView bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = bytes[i];
    const auto width = sequence_width(lead);
    if (width == 1) {
      ++i;
      continue;
    }
    // Captures i by reference, so the message names the start of the sequence being checked.
    auto invalid = [&](std::size_t len) {
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
    };
    if (width == 0) return invalid(1);
    for (std::size_t k = 1; k < width; ++k) {
      // A sequence cut off by the end of the input is reported separately from a wrong byte.
      if (i + k >= bytes.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const auto b = bytes[i + k];
      const auto [lo, hi] =
          k == 1 ? second_byte_range(lead) : std::pair<std::uint8_t, std::uint8_t>{0x80, 0xBF};
      // The reported length k counts the lead plus the valid continuations before the bad byte: E0
      // 41 reports 1 byte.
      if (b < lo || b > hi) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

ApiResult<void> validate_http_request_parts(std::string_view method, std::string_view path) {
  // Only letters, '_' and '-' are allowed; digits and spaces are refused.
  auto method_char = [](char c) { return is_letter(c) || c == '_' || c == '-'; };
  if (method.empty() || !std::all_of(method.begin(), method.end(), method_char))
    return std::unexpected(ApiError::protocol("invalid HTTP method"));
  // Any byte except CR and LF may follow the leading '/', spaces included.
  if (!path.starts_with('/') || path.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(ApiError::protocol("invalid HTTP path"));
  return {};
}

ApiResult<void> validate_extra_headers(std::string_view header_lines) {
  if (header_lines.empty()) return {};
  // The size limit is applied to the whole block before any line is split or checked.
  if (header_lines.size() > kMaxExtraHeaderBytes)
    return std::unexpected(ApiError::protocol("extra headers exceed size limit"));
  for (auto line : split(header_lines, kCrlf))
    if (auto failure = check_header_line(line)) return std::unexpected(ApiError::protocol(*failure));
  return {};
}

Bytes encode_http_request(std::string_view method, std::string_view path, std::string_view host,
                          ByteView body, std::string_view header_lines) {
  Bytes out;
  out.reserve(160 + host.size() + path.size() + header_lines.size() + body.size());
  append(out, fmt::format("{} {} HTTP/1.1\r\n", method, path));
  append(out, fmt::format("Host: {}\r\n", host));
  // Content-Length is always sent, as 0 for an empty body; Content-Type is added only when there
  // is a body.
  append(out, "User-Agent: quenvex/0.1\r\nAccept: application/json\r\nConnection: close\r\n");
  append(out, fmt::format("Content-Length: {}\r\n", body.size()));
  if (!body.empty()) append(out, "Content-Type: application/json\r\n");
  if (!header_lines.empty()) {
    // Caller lines get one CRLF to end them, and the following CRLF ends the head.
    append(out, header_lines);
    append(out, kCrlf);
  }
  append(out, kCrlf);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

ApiResult<HttpResponse> decode_http_response(ByteView response) {
  const std::string_view text(reinterpret_cast<const char*>(response.data()), response.size());
  const auto head_end = text.find("\r\n\r\n");
  if (response.size() < 4 || head_end == std::string_view::npos)
    return std::unexpected(ApiError::protocol("HTTP response headers missing"));
  const auto head = text.substr(0, head_end);
  // Only the head must be UTF-8; body bytes are taken as they are.
  if (auto bad = utf8_error(response.first(head_end)))
    return std::unexpected(ApiError::protocol("HTTP headers are not UTF-8: " + *bad));

  const auto lines = split(head, kCrlf);
  // split always returns at least one part, so lines[0] exists.
  auto status = read_status_line(lines[0]);
  if (!status) return std::unexpected(ApiError::protocol(status.error()));
  auto fields = read_header_lines(lines);
  if (!fields) return std::unexpected(ApiError::protocol(fields.error()));
  // Chunked is refused even when Content-Length is also present.
  if (fields->chunked) return std::unexpected(ApiError::protocol("chunked HTTP responses are not supported"));

  const std::size_t body_start = head_end + 4;
  auto rest = response.subspan(body_start);
  if (fields->content_length) {
    const auto n = *fields->content_length;
    // Keeps body_start + n within size_t before the truncation check.
    if (n > std::numeric_limits<std::size_t>::max() - body_start)
      return std::unexpected(ApiError::protocol("HTTP body length overflow"));
    if (n > rest.size()) return std::unexpected(ApiError::protocol("HTTP body truncated"));
    // Bytes past the declared length are dropped; with no Content-Length, everything after the
    // head is the body.
    rest = rest.first(static_cast<std::size_t>(n));
  }
  return HttpResponse{*status, Bytes(rest.begin(), rest.end())};
}

}  // namespace quenvex::client::api
