/*
 * Sends one GET through the C interface on a context made and freed per call, and reads the HTTP
 * status back out of the returned envelope. The context is built from a one-server JSON naming the
 * node's address and key.
 */
#include "c_interface_request.h"

#include <quenvex/quenvex.h>

#include <memory>
#include <stdexcept>

namespace bench {

std::string server_groups_json(const NodeAccess& node) {
  return R"([{"servers":[{"type":"cdn","server_addr":")" + node.address +
         R"(","decoy_sni":"node.test","signing_key_hex":")" + node.key_hex + R"("}]}])";
}

int cold_c_interface_get(const NodeAccess& node, const char* carrier, const char* path) {
  const std::string json = server_groups_json(node);
  // The unique_ptr frees the context on every exit, including both throws below, so no context
  // outlives a call.
  std::unique_ptr<quenvex_context, decltype(&quenvex_context_free)> context(
      quenvex_context_new_with_server_groups(json.c_str(), node.user_hex.c_str()), &quenvex_context_free);
  if (!context) throw std::runtime_error("the context was refused");
  quenvex_context_set_vless_carrier(context.get(), carrier);
  std::uint8_t* envelope = nullptr;
  std::size_t length = 0;
  const auto code = quenvex_http_context_request_envelope(context.get(), "GET", path, nullptr, 0, nullptr, 0,
                                                          &envelope, &length);
  if (code != QUENVEX_OK) throw std::runtime_error("request failed with code " + std::to_string(code));
  // The status is read big-endian from the envelope's first two bytes: 0x00, 0xC8 gives 200. An
  // envelope shorter than two bytes yields -1.
  const int status = length >= 2 ? envelope[0] << 8 | envelope[1] : -1;
  quenvex_api_bytes_free(envelope, length);
  return status;
}

}  // namespace bench
