#pragma once
// A DNS responder on 127.0.0.1 that answers as a test tells it, for what a
// real resolver will not do: fail, lie about the id, repeat a record, send
// bytes that do not decode, or stay silent. It runs on the test's
// io_context and builds its answers by hand, apart from the core's codec.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"

namespace quenvex::testbed {

enum class DnsScript {
  Answer,          // NOERROR with the configured records of the asked type
  ServFail,        // SERVFAIL, nothing else
  WrongId,         // Answer, with the id's bits flipped
  DuplicateA,      // Answer, every record twice
  CnameThenA,      // a CNAME from the asked name to an alias, then the records on the alias
  Undecodable,     // a header that promises an answer the message does not hold
  BadRdataLength,  // A records of 5 and 3 data bytes around one good record
  Oversized,       // more records than fit into 4096 bytes
  BlackHole,       // no answer at all
};

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAaaa = 28;

struct DnsAsked {
  std::uint16_t id = 0;
  std::string name;  // presentation form, with its final "."
  std::uint16_t type = 0;
  std::uint16_t record_class = 0;
  std::size_t question_count = 0;
  Bytes wire;
};

class ScriptedDns {
 public:
  explicit ScriptedDns(asio::io_context& io);
  ~ScriptedDns();
  ScriptedDns(const ScriptedDns&) = delete;
  ScriptedDns& operator=(const ScriptedDns&) = delete;

  asio::ip::udp::endpoint endpoint() const;

  // The script for every type, or for one type.
  void set_script(DnsScript script);
  void set_script(std::uint16_t type, DnsScript script);
  // Records answered: IPv4 addresses to A questions, IPv6 ones to AAAA.
  void set_records(std::vector<asio::ip::address> addresses, std::uint32_t ttl = 300);

  // Every query received, in order.
  std::vector<DnsAsked> asked() const;
  std::size_t asked_count(std::uint16_t type) const;

  // The serving coroutine holds the state, so it may outlive this handle.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The header and first question of a query; nullopt when malformed. The
// second value is the question section as it arrived.
std::optional<std::pair<DnsAsked, Bytes>> parse_dns_query(ByteView wire);

}  // namespace quenvex::testbed
