#pragma once
// The values that travel on a method channel: what the standard codec can
// carry, as one recursive variant. Typed lists are kept apart from the generic
// list so that byte lists stay byte lists on the way through.
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quenvex::engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Keys may be any value; the order is the total order below.
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// Typed lists, distinct types so that a byte list never becomes an int list.
using ByteList = std::vector<std::uint8_t>;
using Int32List = std::vector<std::int32_t>;
using Int64List = std::vector<std::int64_t>;
using Float64List = std::vector<double>;

// One integer kind: the codec picks the 32-bit wire form when the value fits.
using EncodableVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string, ByteList,
                                      Int32List, Int64List, Float64List, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  // Without these, a literal int or const char* would pick bool or fail.
  EncodableValue(int v) : EncodableVariant(std::int64_t{v}) {}
  EncodableValue(const char* s) : EncodableVariant(std::string(s)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  const EncodableVariant& variant() const& { return *this; }
  EncodableVariant&& variant() && { return std::move(*this); }

  // A total order, so that any value can be a map key: by kind first, then by
  // content; doubles by IEEE total order (NaN keys are well ordered, -0 and +0
  // differ). Equality is the same relation.
  friend std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

}  // namespace quenvex::engine
