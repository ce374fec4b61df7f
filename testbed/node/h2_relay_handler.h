#pragma once
// Serves each tunnel POST stream of the node's HTTP/2 server as one VLESS
// tunnel through the relay.
#include <memory>

#include <asio/any_io_executor.hpp>

#include "node/h2_server.h"
#include "node/vless_relay.h"

namespace quenvex::testbed {

class H2RelayHandler final : public H2Handler {
 public:
  H2RelayHandler(asio::any_io_executor ex, std::shared_ptr<Relay> relay)
      : ex_(std::move(ex)), relay_(std::move(relay)) {}

  std::unique_ptr<H2StreamHandler> on_request(ServerStream& stream) override;

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<Relay> relay_;
};

}  // namespace quenvex::testbed
