#include "dns/scripted_dns.h"

#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::testbed {

namespace {

using asio::ip::udp;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kNamePointerToQuestion = 0xC00C;
constexpr std::uint16_t kTypeCname = 5;
constexpr std::uint8_t kRcodeServFail = 2;

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// A record whose owner is a compression pointer.
void put_record(Bytes& out, std::uint16_t owner, std::uint16_t type, std::uint32_t ttl, ByteView data) {
  put16(out, owner);
  put16(out, type);
  put16(out, 1);  // IN
  put32(out, ttl);
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

Bytes address_bytes(const asio::ip::address& a) {
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    return {b.begin(), b.end()};
  }
  auto b = a.to_v6().to_bytes();
  return {b.begin(), b.end()};
}

}  // namespace

std::optional<std::pair<DnsAsked, Bytes>> parse_dns_query(ByteView wire) {
  if (wire.size() < kHeaderSize) return std::nullopt;
  DnsAsked q;
  q.id = get16(wire, 0);
  q.question_count = get16(wire, 4);
  q.wire.assign(wire.begin(), wire.end());
  if (q.question_count == 0) return std::pair{std::move(q), Bytes{}};
  std::size_t at = kHeaderSize;
  for (;;) {
    if (at >= wire.size()) return std::nullopt;
    const std::uint8_t length = wire[at++];
    if (length == 0) break;
    if (length > 63 || at + length > wire.size()) return std::nullopt;
    q.name.append(reinterpret_cast<const char*>(wire.data() + at), length);
    q.name += '.';
    at += length;
  }
  if (q.name.empty()) q.name = ".";
  if (at + 4 > wire.size()) return std::nullopt;
  q.type = get16(wire, at);
  q.record_class = get16(wire, at + 2);
  at += 4;
  Bytes question(wire.begin() + kHeaderSize, wire.begin() + static_cast<std::ptrdiff_t>(at));
  return std::pair{std::move(q), std::move(question)};
}

struct ScriptedDns::State {
  explicit State(asio::io_context& io) : socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  DnsScript script_for(std::uint16_t type) const {
    auto it = scripts.find(type);
    return it == scripts.end() ? default_script : it->second;
  }
  std::vector<Bytes> records_for(std::uint16_t type) const {
    std::vector<Bytes> out;
    for (const auto& a : addresses)
      if ((type == kTypeA && a.is_v4()) || (type == kTypeAaaa && a.is_v6())) out.push_back(address_bytes(a));
    return out;
  }
  std::optional<Bytes> respond(const DnsAsked& q, const Bytes& question) const;

  udp::socket socket;
  mutable std::mutex mutex;
  DnsScript default_script = DnsScript::Answer;
  std::map<std::uint16_t, DnsScript> scripts;
  std::vector<asio::ip::address> addresses;
  std::uint32_t ttl = 300;
  std::vector<DnsAsked> asked;
};

std::optional<Bytes> ScriptedDns::State::respond(const DnsAsked& q, const Bytes& question) const {
  const DnsScript script = script_for(q.type);
  if (script == DnsScript::BlackHole) return std::nullopt;
  auto good = records_for(q.type);
  const std::size_t address_size = q.type == kTypeAaaa ? 16 : 4;

  Bytes records;
  std::uint16_t count = 0;
  auto add = [&](std::uint16_t owner, std::uint16_t type, ByteView data) {
    put_record(records, owner, type, ttl, data);
    ++count;
  };
  std::uint8_t rcode = 0;
  switch (script) {
    case DnsScript::ServFail: rcode = kRcodeServFail; break;
    case DnsScript::DuplicateA:
      for (const auto& r : good)
        add(kNamePointerToQuestion, q.type, r), add(kNamePointerToQuestion, q.type, r);
      break;
    case DnsScript::CnameThenA: {
      // alias.<asked name>; the alias's own records point at its name.
      const Bytes alias = {5, 'a', 'l', 'i', 'a', 's', 0xC0, 0x0C};
      const auto alias_at = static_cast<std::uint16_t>(kHeaderSize + question.size() + 12);
      add(kNamePointerToQuestion, kTypeCname, alias);
      for (const auto& r : good) add(static_cast<std::uint16_t>(0xC000 | alias_at), q.type, r);
      break;
    }
    case DnsScript::Undecodable: {
      const Bytes half_record = {0xC0, 0x0C, 0x00, 0x01, 0x00};
      records = half_record;
      count = 1;
      break;
    }
    case DnsScript::BadRdataLength: {
      add(kNamePointerToQuestion, q.type, Bytes(address_size + 1, 127));
      for (const auto& r : good) add(kNamePointerToQuestion, q.type, r);
      add(kNamePointerToQuestion, q.type, Bytes(address_size - 1, 127));
      break;
    }
    case DnsScript::Oversized:
      for (int i = 0; i < 300; ++i)
        add(kNamePointerToQuestion, kTypeA, Bytes{127, 0, 1, static_cast<std::uint8_t>(i)});
      break;
    default:
      for (const auto& r : good) add(kNamePointerToQuestion, q.type, r);
      break;
  }

  Bytes out;
  put16(out, script == DnsScript::WrongId ? static_cast<std::uint16_t>(q.id ^ 0xFFFF) : q.id);
  put16(out, static_cast<std::uint16_t>(0x8180 | rcode));  // QR, RD, RA
  put16(out, 1);
  put16(out, count);
  put16(out, 0);
  put16(out, 0);
  out.insert(out.end(), question.begin(), question.end());
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

namespace {

asio::awaitable<void> serve(std::shared_ptr<ScriptedDns::State> state);

}  // namespace

ScriptedDns::ScriptedDns(asio::io_context& io) : state_(std::make_shared<State>(io)) {
  asio::co_spawn(io, serve(state_), asio::detached);
}

ScriptedDns::~ScriptedDns() {
  std::error_code ignored;
  state_->socket.close(ignored);
}

asio::ip::udp::endpoint ScriptedDns::endpoint() const { return state_->socket.local_endpoint(); }

void ScriptedDns::set_script(DnsScript script) {
  std::lock_guard lock(state_->mutex);
  state_->default_script = script;
  state_->scripts.clear();
}

void ScriptedDns::set_script(std::uint16_t type, DnsScript script) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[type] = script;
}

void ScriptedDns::set_records(std::vector<asio::ip::address> addresses, std::uint32_t ttl) {
  std::lock_guard lock(state_->mutex);
  state_->addresses = std::move(addresses);
  state_->ttl = ttl;
}

std::vector<DnsAsked> ScriptedDns::asked() const {
  std::lock_guard lock(state_->mutex);
  return state_->asked;
}

std::size_t ScriptedDns::asked_count(std::uint16_t type) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->asked.begin(), state_->asked.end(),
                                                [type](const DnsAsked& q) { return q.type == type; }));
}

namespace {

asio::awaitable<void> serve(std::shared_ptr<ScriptedDns::State> state) {
  Bytes buffer(65536);
  udp::endpoint from;
  for (;;) {
    auto [ec, n] = co_await state->socket.async_receive_from(
        asio::buffer(buffer), from, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !state->socket.is_open()) co_return;
    if (ec) continue;
    auto parsed = parse_dns_query(ByteView(buffer.data(), n));
    if (!parsed) continue;
    std::optional<Bytes> reply;
    {
      std::lock_guard lock(state->mutex);
      state->asked.push_back(parsed->first);
      reply = state->respond(parsed->first, parsed->second);
    }
    if (!reply) continue;
    auto [send_ec, sent] = co_await state->socket.async_send_to(
        asio::buffer(*reply), from, asio::experimental::as_tuple(asio::use_awaitable));
    if (send_ec == asio::error::operation_aborted) co_return;
  }
}

}  // namespace

}  // namespace quenvex::testbed
