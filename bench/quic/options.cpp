/*
 * Turns strictly paired "--name value" arguments into BenchOptions. `extra` starts as a copy of
 * the given defaults, so only names listed there are accepted as extra flags, and any flag left
 * out keeps its default.
 */
#include "options.h"

#include <string_view>

#include "crypto/bytes.h"

namespace quenvex::bench {

std::optional<BenchOptions> parse_options(int argc, char** argv,
                                          const std::map<std::string, std::string>& extra_names) {
  // argv[0] plus whole pairs is always odd, so an even argc means some flag has no value.
  if (argc % 2 == 0) return std::nullopt;
  BenchOptions options;
  options.extra = extra_names;
  bool have_key = false;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string_view flag = argv[i];
      const std::string value = argv[i + 1];
      if (flag == "--address") {
        options.address = asio::ip::make_address(value);
      } else if (flag == "--port") {
        options.port = static_cast<std::uint16_t>(std::stoul(value));
      } else if (flag == "--key") {
        auto key = decode_hex(value);
        // The key must decode to exactly as many bytes as `options.key` holds (32); shorter,
        // longer or non-hex input is rejected.
        if (!key || key->size() != options.key.size()) return std::nullopt;
        std::copy(key->begin(), key->end(), options.key.begin());
        have_key = true;
      } else if (flag.starts_with("--") && extra_names.contains(std::string(flag.substr(2)))) {
        options.extra[std::string(flag.substr(2))] = value;
      } else {
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    // make_address and stoul throw on malformed text; that becomes nullopt like any other bad
    // input.
    return std::nullopt;
  }
  if (!have_key) return std::nullopt;
  return options;
}

}  // namespace quenvex::bench
