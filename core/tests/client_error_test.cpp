// The tunnel client's error: each kind's display prefix and debug form over
// the cause's own texts.
#include <gtest/gtest.h>

#include "client/client/client_error.h"
#include "client/client/server_config_error.h"
#include "rate_limit/rate_limiter.h"

namespace quenvex::client {
namespace {

using transport::IoError;
using transport::IoErrorKind;

// Each case builds a ClientError straight from one cause type, so the table also checks which kind
// each cause becomes. The display text is the kind's prefix followed by the cause's own display
// text. The debug text wraps the cause's debug form as Kind(...).
TEST(ClientError, EachKindWrapsItsCauseTexts) {
  using proxy::vless::VlessEncodeError;
  using proxy::vless::VlessParseError;
  struct Case {
    const char* name;
    ClientError error;
    ClientError::Kind kind;
    std::string display, debug;
  };
  // The auth case passes a byte that has no named code, so its debug form shows Unknown with the
  // byte in decimal: 0x42 is 66.
  const Case cases[] = {
      {"io", IoError(IoErrorKind::UnexpectedEof), ClientError::Kind::Io,
       "IO error: failed to fill whole buffer", "Io(UnexpectedEof(\"failed to fill whole buffer\"))"},
      {"tls", transport::tls::TlsError::timeout(), ClientError::Kind::Tls, "TLS error: TLS handshake timeout",
       "Tls(Timeout)"},
      {"encoding", VlessEncodeError{VlessEncodeError::Kind::AddonDataTooLong, 300},
       ClientError::Kind::VlessEncoding, "VLESS encoding error: addon data length 300 exceeds 255-byte limit",
       "VlessEncoding(AddonDataTooLong(300))"},
      {"parsing", VlessParseError{VlessParseError::Kind::InvalidVersion, 2}, ClientError::Kind::VlessParsing,
       "VLESS parse error: unsupported VLESS version byte 0x02", "VlessParsing(InvalidVersion(2))"},
      {"auth", proxy::vless::VlessAuthFailureCode::from_byte(0x42), ClientError::Kind::VlessAuth,
       "VLESS auth failed with code 0x42", "VlessAuth(Unknown(66))"},
      {"xhttp", transport::xhttp::XhttpError::http("bad head"), ClientError::Kind::Xhttp,
       "XHttp error: HTTP error: bad head", "Xhttp(Http(\"bad head\"))"},
      {"quic", transport::quic::QuicCarrierError::read("reset"), ClientError::Kind::Quic,
       "QUIC carrier error: quic carrier read error: reset", "Quic(Read(\"reset\"))"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since the three checks share one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// A ServerConfigError is built from a kind, then an optional group index, server index and
// message, in that order. The Json case passes two zero indices only to reach the message. The
// display is prose that names the indices. The debug form is the kind name, with a field list only
// for kinds that carry indices.
TEST(ClientError, ConfigurationErrorsHaveBothForms) {
  using K = ServerConfigError::Kind;
  struct Case {
    ServerConfigError error;
    std::string display, debug;
  };
  const Case cases[] = {
      {{K::NoServerGroups}, "no server groups", "NoServerGroups"},
      {{K::EmptyServerGroup, 1}, "server group 1 has no servers", "EmptyServerGroup { group: 1 }"},
      {{K::Json, 0, 0, "eof"}, "invalid server groups JSON: eof", "Json(\"eof\")"},
      {{K::InvalidSigningKey, 1, 2},
       "invalid signing key (group 1, server 2)",
       "InvalidSigningKey { group: 1, server: 2 }"},
      {{K::InvalidUuidHex}, "invalid user id: expected 32 hexadecimal digits", "InvalidUuidHex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // RateLimiterError is checked for its debug form only, which is the bare kind name.
  const rate_limit::RateLimiterError zero{rate_limit::RateLimiterError::Kind::ZeroRate};
  EXPECT_EQ(zero.debug(), "ZeroRate");
}

}  // namespace
}  // namespace quenvex::client
