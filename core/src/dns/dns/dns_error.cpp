/*
 * Turns a DnsError into its display and debug texts by switching on its kind.
 */
#include "dns/dns/dns_error.h"

#include <fmt/format.h>

#include "transport/connection/io_error.h"

namespace quenvex::dns {

std::string_view kind_name(DnsError::Kind kind) {
  switch (kind) {
    case DnsError::Kind::InvalidName: return "InvalidName";
    case DnsError::Kind::InvalidQuery: return "InvalidQuery";
    case DnsError::Kind::ResolveFailed: return "ResolveFailed";
    case DnsError::Kind::NoRecords: return "NoRecords";
  }
  // Reached only for a value outside the four kinds, which is then named ResolveFailed.
  return "ResolveFailed";
}

namespace {

std::string_view prefix(DnsError::Kind kind) {
  switch (kind) {
    case DnsError::Kind::InvalidName: return "invalid DNS name: ";
    case DnsError::Kind::InvalidQuery: return "invalid DNS query: ";
    case DnsError::Kind::ResolveFailed: return "DNS resolve failed: ";
    case DnsError::Kind::NoRecords: return "no DNS records: ";
  }
  return "DNS resolve failed: ";
}

}  // namespace

// resolve_failed("timeout").display() gives "DNS resolve failed: timeout".
std::string DnsError::display() const { return fmt::format("{}{}", prefix(kind_), text_); }

std::string DnsError::debug() const {
  // The text is quoted by debug_quoted, giving a form like NoRecords("...").
  return fmt::format("{}({})", kind_name(kind_), transport::debug_quoted(text_));
}

}  // namespace quenvex::dns
