#pragma once
// The application's side of the boundary: a BinaryMessenger over the C table
// the host lent it.
#include "engine/app_interface.h"
#include "engine/binary_messenger.h"

namespace quenvex::engine {

class RemoteMessenger final : public BinaryMessenger {
 public:
  explicit RemoteMessenger(const QuenvexHostMessenger& host) : host_(host) {}

  void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) override;

 private:
  QuenvexHostMessenger host_;
};

}  // namespace quenvex::engine
