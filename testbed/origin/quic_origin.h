#pragma once
// The testbed's framed-QUIC API origin: an ngtcp2 server on a loopback
// address with a certificate from a PEM file pair, no ALPN asked for. Each
// client-opened bidirectional stream carries one request frame
// (path length (2) | body length (4) | path | body); once it is complete
// the origin answers one response frame (status (2) | body length (4) |
// body) with status 200 and "<path>\n<body>" as the body, or a fault. It runs
// on its own thread, like a separate process.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"

namespace quenvex::testbed {

enum class QuicOriginFault {
  None,
  ShortFrame,      // a response of 3 bytes
  LengthMismatch,  // the body is shorter than its length field says
  Oversized,       // a valid frame of more than 1 MiB
  NeverAnswer,     // reads the request, answers nothing
};

struct QuicOriginConfig {
  asio::ip::address address = asio::ip::make_address("127.0.0.1");
  std::string certificate_file;  // PEM chain
  std::string key_file;          // PEM key
  QuicOriginFault fault = QuicOriginFault::None;
};

struct QuicOriginRecord {
  struct Request {
    std::string path;
    Bytes body;
  };
  std::vector<Request> requests;  // complete request frames
  std::size_t handshakes = 0;
  std::vector<std::string> closes;  // how each connection ended
};

class QuicOrigin {
 public:
  explicit QuicOrigin(QuicOriginConfig config);
  ~QuicOrigin();
  QuicOrigin(const QuicOrigin&) = delete;
  QuicOrigin& operator=(const QuicOrigin&) = delete;

  // Loads the certificate, binds a free port and serves on the origin's thread.
  std::error_code start();
  void stop();
  asio::ip::udp::endpoint endpoint() const { return local_; }
  QuicOriginRecord record() const;

  struct Impl;

 private:
  QuicOriginConfig config_;
  asio::ip::udp::endpoint local_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace quenvex::testbed
