// libFuzzer target for the codec's decoder: any input either decodes or gives
// a codec error, and whatever decodes survives encoding: decoding the encoded
// form gives the same thing back, whose encoding is the same bytes again (map
// entries may come in any order on the wire and are encoded sorted). The first
// byte picks what the rest is read as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/method_codec.h"
#include "engine/standard_codec.h"

namespace {

using namespace quenvex::engine;

template <typename T, typename Encode, typename Decode>
void requireStable(const T& decoded, Encode encode, Decode decode) {
  const Bytes encoded = encode(decoded);
  auto again = decode(encoded);
  if (!again || !(*again == decoded) || encode(*again) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto value = decodeValue(input)) requireStable(*value, encodeValue, decodeValue);
      break;
    case 1:
      if (auto call = decodeMethodCall(input)) requireStable(*call, encodeMethodCall, decodeMethodCall);
      break;
    default:
      if (auto response = decodeResponse(input)) requireStable(*response, encodeResponse, decodeResponse);
      break;
  }
  return 0;
}
