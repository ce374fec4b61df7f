// parse_vless_response over the first bytes a server sends back.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "proxy/vless/vless.h"

using namespace quenvex;
using namespace quenvex::proxy::vless;

// An InvalidVersion error must carry the first byte itself, and that byte must be non-zero, so
// zero is the only accepted version.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  auto parsed = parse_vless_response(input);
  if (!parsed) {
    const auto& e = parsed.error();
    if (e.kind == VlessParseError::Kind::InvalidVersion) {
      FUZZ_CHECK(size > 0 && data[0] != 0 && e.version == data[0]);
    } else {
      // Any other error is allowed only for empty input, or for a zero version whose addon-length
      // byte is missing or not followed by data[1] addon bytes; for example, {0, 3, 7} has 3
      // bytes, which is fewer than 2 + 3.
      FUZZ_CHECK(size == 0 || (data[0] == 0 && (size < 2 || size < 2u + data[1])));
    }
    FUZZ_CHECK(!e.display().empty() && !e.debug().empty());
    return 0;
  }
  // Version, addon length, addons, payload: every byte lands in exactly one place.
  FUZZ_CHECK(size >= 2 && data[0] == 0);
  // On success the addon block's length is the second byte, and the payload is everything after
  // it, so no byte is dropped or repeated.
  FUZZ_CHECK(parsed->addons.size() == data[1]);
  FUZZ_CHECK(2 + parsed->addons.size() + parsed->payload.size() == size);
  FUZZ_CHECK(std::equal(parsed->addons.begin(), parsed->addons.end(), data + 2));
  FUZZ_CHECK(std::equal(parsed->payload.begin(), parsed->payload.end(), data + 2 + data[1]));
  return 0;
}
