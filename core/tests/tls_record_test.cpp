// The record stream after the handshake: framing limits, skipped records,
// authentication, the order check, buffering and the end of the stream.
#include <gtest/gtest.h>

#include "tls_test_support.h"

namespace quenvex::transport::tls {
namespace {

using test::MemoryWire;

// Fixed keys and IVs: the client seals with its own key and opens with the server's, and the
// server does the reverse, so a record sealed by client() opens on server().
const crypto::AesKey kClientKey =
    test::hex_array<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const crypto::AesKey kServerKey =
    test::hex_array<32>("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
const WriteIv kClientIv = {1, 2, 3, 4};
const WriteIv kServerIv = {5, 6, 7, 8};

// The wire is kept next to the stream so tests can feed its input and inspect its output.
struct Side {
  std::shared_ptr<MemoryWire> wire = std::make_shared<MemoryWire>();
  TlsAsyncStream stream;
};

// The same wire backs the stream's transport and the returned Side, so writes through the stream
// show up in wire->output.
Side client() {
  auto wire = std::make_shared<MemoryWire>();
  return {wire,
          TlsAsyncStream(test::memory_transport(wire), false, kClientKey, kClientIv, kServerKey, kServerIv)};
}
Side server() {
  auto wire = std::make_shared<MemoryWire>();
  return {wire,
          TlsAsyncStream(test::memory_transport(wire), true, kServerKey, kServerIv, kClientKey, kClientIv)};
}

class RecordStream : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> op) {
    return test::run(std::move(op), env_.in_memory());
  }
  // Records the client side seals for `plaintexts`, in order.
  std::vector<Bytes> sealed(std::initializer_list<Bytes> plaintexts) {
    // Each call seals on a fresh client, so the explicit nonces of every sealed() list start at 0.
    auto c = client();
    for (const auto& p : plaintexts) EXPECT_TRUE(run(c.stream.write_some(p)));
    // Each write_some gives exactly one record, even for empty plaintext, which
    // SkipsEmptyAlertAndHandshakeRecords relies on for r[1].
    return test::split_records(c.wire->output);
  }
  // Everything the server side reads from `wire_bytes`, chunk by chunk, and
  // how it ended.
  std::pair<std::vector<std::string>, std::optional<IoError>> read_all(ByteView wire_bytes) {
    // The loop stops at an error, returned with the chunks delivered so far, or at an empty chunk,
    // which is a clean end.
    auto s = server();
    s.wire->input.assign(wire_bytes.begin(), wire_bytes.end());
    std::vector<std::string> chunks;
    for (;;) {
      auto chunk = run(s.stream.read_chunk());
      if (!chunk) return {chunks, chunk.error()};
      if (chunk->empty()) return {chunks, std::nullopt};
      chunks.emplace_back(chunk->begin(), chunk->end());
    }
  }
  test::FakeEnv env_;
};

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// 16393 is 16384 + 9: one write carries at most one full record, so the caller must loop over the
// rest.
TEST_F(RecordStream, WriteTakesAtMostOneFullRecordAndReportsWhatItCarried) {
  auto c = client();
  const Bytes data(16393, 0xAB);
  auto n = run(c.stream.write_some(data));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 16384u);
  n = run(c.stream.write_some(ByteView(data).subspan(*n)));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 9u);
  const auto records = test::split_records(c.wire->output);
  ASSERT_EQ(records.size(), 2u);
  // The payload is 16408 bytes: 16384 of ciphertext, 8 of explicit nonce and 16 of tag.
  EXPECT_EQ(records[0].size(), 5u + 16408);
  // Explicit nonces count from 0.
  EXPECT_EQ(to_hex(ByteView(records[0]).subspan(5, 8)), "0000000000000000");
  EXPECT_EQ(to_hex(ByteView(records[1]).subspan(5, 8)), "0000000000000001");

  auto [chunks, end] = read_all(c.wire->output);
  EXPECT_FALSE(end);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size() + chunks[1].size(), data.size());
}

// Records with no application data (a sealed empty plaintext, an alert, an empty handshake record
// and an empty application-data record) are skipped. Note that a zero-length application payload
// is skipped, while 1 to 23 bytes are rejected.
TEST_F(RecordStream, SkipsEmptyAlertAndHandshakeRecords) {
  const auto r = sealed({text("one"), Bytes{}, text("two")});
  const Bytes wire =
      test::cat({r[0], test::record(kContentAlert, Bytes{2, 40}), r[1],
                 test::record(kContentHandshake, Bytes{}), test::record(kContentApplicationData, {}), r[2]});
  auto [chunks, end] = read_all(wire);
  EXPECT_FALSE(end);
  EXPECT_EQ(chunks, (std::vector<std::string>{"one", "two"}));
}

TEST_F(RecordStream, ServerRecordsCountFromZeroToo) {
  auto s = server();
  const Bytes a = text("a"), b2 = text("b");
  ASSERT_TRUE(run(s.stream.write_all(a)));
  ASSERT_TRUE(run(s.stream.write_all(b2)));
  const auto records = test::split_records(s.wire->output);
  ASSERT_EQ(records.size(), 2u);
  // The server counts its nonces separately from the client, so its second record carries 1.
  EXPECT_EQ(to_hex(ByteView(records[1]).subspan(5, 8)), "0000000000000001");
}

// One 100-byte record is read through a 10-byte buffer; the rest is served from what was already
// decrypted.
TEST_F(RecordStream, SmallReadsDrainARecordWithoutFurtherTransportReads) {
  const auto r = sealed({Bytes(100, 0x5A)});
  auto s = server();
  s.wire->input = r[0];
  std::array<std::uint8_t, 10> buf{};
  std::size_t total = 0;
  auto first = run(s.stream.read_some(buf));
  ASSERT_TRUE(first);
  total += *first;
  const auto reads_after_first = s.wire->reads;
  for (int i = 0; i < 9; ++i) {
    auto n = run(s.stream.read_some(buf));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 10u);
    total += *n;
  }
  EXPECT_EQ(total, 100u);
  // The transport read counter must not change after the first read_some.
  EXPECT_EQ(s.wire->reads, reads_after_first);
}

TEST_F(RecordStream, EndOfTransportInsideARecordEndsTheStream) {
  const auto r = sealed({text("cut")});
  // Cutting at 3 bytes stops inside the header; cutting at size minus 1 stops one byte before the
  // end of the tag. Both must end cleanly with no chunk and no error.
  for (std::size_t keep : {std::size_t{3}, r[0].size() - 1}) {
    SCOPED_TRACE(::testing::Message() << "kept " << keep);
    auto [chunks, end] = read_all(ByteView(r[0]).first(keep));
    EXPECT_TRUE(chunks.empty());
    EXPECT_FALSE(end);
  }
}

TEST_F(RecordStream, TakesRecordsArrivingInPieces) {
  const auto r = sealed({text("first"), text("second")});
  auto s = server();
  s.wire->input = test::cat({r[0], r[1]});
  // Reads of at most 7 bytes split headers and payloads across many transport reads, and the
  // stream must put the records back together.
  s.wire->max_read = 7;
  std::string got;
  for (;;) {
    auto chunk = run(s.stream.read_chunk());
    ASSERT_TRUE(chunk);
    if (chunk->empty()) break;
    got.append(chunk->begin(), chunk->end());
  }
  EXPECT_EQ(got, "firstsecond");
}

// 16384 bytes of plaintext give a 16408-byte payload, which passes; a 16409-byte payload is
// refused before decryption.
TEST_F(RecordStream, LargestRecordPassesAndOneByteMoreFails) {
  const auto r = sealed({Bytes(16384, 1)});
  ASSERT_EQ(r[0].size(), 5u + 16408);
  auto [chunks, end] = read_all(r[0]);
  EXPECT_FALSE(end);
  ASSERT_EQ(chunks.size(), 1u);

  Bytes oversized = test::record(kContentApplicationData, Bytes(16409));
  auto [none, error] = read_all(oversized);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(error->display(), "TLS record payload too large");
}

TEST_F(RecordStream, ReadFailuresAndTheirTexts) {
  const auto r = sealed({text("zero"), text("one"), text("two")});
  auto flip = [](Bytes rec, std::size_t at) {
    rec[at] ^= 0x01;
    return rec;
  };
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<std::string> delivered;
    std::string error;
  };
  // The shortest valid payload is 24 bytes (an 8-byte nonce plus a 16-byte tag), so 23 is one
  // under. Offset 5 + 8 is the first ciphertext byte, 5 + 7 is the last nonce byte, and the final
  // byte belongs to the tag.
  const std::vector<Case> cases = {
      {"payload of 23 bytes",
       test::record(kContentApplicationData, Bytes(23)),
       {},
       "encrypted record too short"},
      {"payload of 1 byte",
       test::record(kContentApplicationData, Bytes(1)),
       {},
       "encrypted record too short"},
      {"ciphertext bit flipped", flip(r[0], 5 + 8), {}, "AES-GCM decryption failed"},
      {"tag bit flipped", flip(r[0], r[0].size() - 1), {}, "AES-GCM decryption failed"},
      {"explicit nonce changed", flip(r[0], 5 + 7), {}, "AES-GCM decryption failed"},
      // Authentic records out of their place: replayed, reordered, dropped.
      {"record replayed", test::cat({r[0], r[0]}), {"zero"}, "TLS record out of sequence"},
      {"records swapped", test::cat({r[1], r[0]}), {}, "TLS record out of sequence"},
      {"record dropped", test::cat({r[0], r[2]}), {"zero"}, "TLS record out of sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = server();
    s.wire->input = c.wire;
    std::vector<std::string> delivered;
    std::optional<IoError> error;
    while (!error) {
      auto chunk = run(s.stream.read_chunk());
      if (!chunk) {
        error = chunk.error();
      } else {
        // An empty chunk would mean a clean end, but every case here must end in an error.
        ASSERT_FALSE(chunk->empty()) << "ended without the failure";
        delivered.emplace_back(chunk->begin(), chunk->end());
      }
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(error->kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(error->display(), c.error);
    // The failure stays: the owner drops the connection.
    auto again = run(s.stream.read_chunk());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), *error);
  }
}

// A transport that accepts zero bytes must fail with WriteZero instead of looping.
TEST_F(RecordStream, TransportTakingNothingIsWriteZero) {
  auto c = client();
  c.wire->write_zero = true;
  const Bytes data = text("x");
  auto n = run(c.stream.write_some(data));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), IoErrorKind::WriteZero);
}

}  // namespace
}  // namespace quenvex::transport::tls
