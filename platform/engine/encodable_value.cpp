#include "engine/encodable_value.h"

#include <algorithm>

namespace quenvex::engine {
namespace {

std::strong_ordering compareScalars(double a, double b) { return std::strong_order(a, b); }

template <typename T>
std::strong_ordering compareScalars(const T& a, const T& b) {
  return a <=> b;
}

template <typename T>
std::strong_ordering compareOne(const T& a, const T& b);

std::strong_ordering compareOne(const std::pair<const EncodableValue, EncodableValue>& a,
                                const std::pair<const EncodableValue, EncodableValue>& b);

template <typename Range>
std::strong_ordering compareRanges(const Range& a, const Range& b) {
  return std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const auto& x, const auto& y) { return compareOne(x, y); });
}

std::strong_ordering compareOne(const std::pair<const EncodableValue, EncodableValue>& a,
                                const std::pair<const EncodableValue, EncodableValue>& b) {
  if (auto c = a.first <=> b.first; c != 0) return c;
  return a.second <=> b.second;
}

template <typename T>
std::strong_ordering compareOne(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::monostate>) {
    return std::strong_ordering::equal;
  } else if constexpr (std::is_same_v<T, EncodableValue>) {
    return a <=> b;
  } else if constexpr (requires { a.begin(); } && !std::is_same_v<T, std::string>) {
    return compareRanges(a, b);
  } else {
    return compareScalars(a, b);
  }
}

}  // namespace

std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) {
  if (auto c = a.index() <=> b.index(); c != 0) return c;
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return compareOne(x, std::get<T>(b.variant()));
      },
      a.variant());
}

}  // namespace quenvex::engine
