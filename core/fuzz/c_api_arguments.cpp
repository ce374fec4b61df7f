// What the C interface does with a host's texts before any request runs:
// the server-groups JSON and the user id of a new context, and the carrier
// name. The input is split at NUL bytes into the three C strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ffi/c_text.h"
#include "ffi/context.h"
#include "fuzz_check.h"

using namespace quenvex;

namespace {

// The next NUL-terminated piece of the input, or the rest when no NUL is left.
std::string next_piece(std::string_view& input) {
  const auto nul = input.find('\0');
  std::string piece(input.substr(0, nul));
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return piece;
}

bool names_quic(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != "quic"[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string json = next_piece(input), user = next_piece(input), carrier = next_piece(input);

  const auto json_text = ffi::utf8_text(json.c_str());
  const auto user_text = ffi::utf8_text(user.c_str());
  if (json_text && user_text) {
    auto context = ffi::make_context(*json_text, *user_text, settings::CoreSettings{});
    if (context) {
      FUZZ_CHECK(!context->selector->groups().empty());
      FUZZ_CHECK(context->carrier.kind == client::CarrierKind::Http2);
    }
  }

  const auto name = ffi::utf8_text(carrier.c_str());
  const auto setting = ffi::carrier_from_name(name ? std::optional<std::string_view>(*name) : std::nullopt);
  const bool quic = name && names_quic(*name);
  FUZZ_CHECK((setting.kind == client::CarrierKind::QuicAnyPort) == quic);
  FUZZ_CHECK(setting.send_preface == quic);
  return 0;
}
