#pragma once
// Faults the test node can put into its side of the decoy handshake and of
// the HTTP/2 connection, so every error path of the client can be reached
// against a real peer.
#include <memory>
#include <optional>
#include <string_view>

#include "transport/connection/transport.h"

namespace quenvex::testbed {

enum class NodeFault {
  None,
  BadSkeTag,               // ServerKeyExchange tag with one byte changed
  ShortSke,                // ServerKeyExchange without its tag
  ServerHelloVersion0302,  // ServerHello naming TLS 1.1
  MalformedCertificate,    // Certificate entry longer than its chain
  AlertRecord,             // an alert record instead of the ServerHello
  WrongFinished,           // server Finished with one byte changed
  CloseAfterClientHello,   // TCP closed once the ClientHello is in
  Silent,                  // accepts TCP, never answers
  Goaway,                  // GOAWAY NO_ERROR covering the open streams after the first echoed
                           // bytes; those streams are served to their end
  GoawayRefusing,          // GOAWAY NO_ERROR with last-stream-id 0 after the first echoed bytes,
                           // connection kept open
  AbruptClose,             // TCP closed after the first echoed bytes, no END_STREAM
};

std::optional<NodeFault> parse_fault(std::string_view name);
std::string_view fault_name(NodeFault fault);
// Faults applied to the handshake records (the rest act on HTTP/2).
bool is_handshake_fault(NodeFault fault);

// Rewrites the node's handshake records on their way out, one fault at a
// time; everything after the handshake passes unchanged.
std::unique_ptr<transport::Transport> with_handshake_fault(std::unique_ptr<transport::Transport> inner,
                                                           NodeFault fault);

}  // namespace quenvex::testbed
