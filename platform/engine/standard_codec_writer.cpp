// Encoding side of the standard message codec.
#include <bit>
#include <limits>
#include <type_traits>

#include "engine/standard_codec.h"
#include "engine/standard_codec_types.h"

namespace quenvex::engine {
namespace {

template <typename T>
void appendLittleEndian(Bytes& out, T value) {
  using Unsigned = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, double>, std::int64_t, T>>;
  const auto bits = std::bit_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void appendSize(Bytes& out, std::size_t size) {
  if (size < wire::kSizeUint16) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
    out.push_back(wire::kSizeUint16);
    appendLittleEndian(out, static_cast<std::uint16_t>(size));
  } else {
    out.push_back(wire::kSizeUint32);
    appendLittleEndian(out, static_cast<std::uint32_t>(size));
  }
}

void appendPadding(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

template <typename T>
void appendTypedList(Bytes& out, std::uint8_t type, const std::vector<T>& list) {
  out.push_back(type);
  appendSize(out, list.size());
  if constexpr (sizeof(T) > 1) appendPadding(out, sizeof(T));
  for (const T& element : list) appendLittleEndian(out, element);
}

bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

struct ValueWriter {
  Bytes& out;

  void operator()(std::monostate) const { out.push_back(wire::kNull); }
  void operator()(bool v) const { out.push_back(v ? wire::kTrue : wire::kFalse); }
  void operator()(std::int64_t v) const {
    if (fitsInt32(v)) {
      out.push_back(wire::kInt32);
      appendLittleEndian(out, static_cast<std::int32_t>(v));
    } else {
      out.push_back(wire::kInt64);
      appendLittleEndian(out, v);
    }
  }
  void operator()(double v) const {
    out.push_back(wire::kFloat64);
    appendPadding(out, 8);
    appendLittleEndian(out, v);
  }
  void operator()(const std::string& v) const {
    out.push_back(wire::kString);
    appendSize(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void operator()(const ByteList& v) const { appendTypedList(out, wire::kByteList, v); }
  void operator()(const Int32List& v) const { appendTypedList(out, wire::kInt32List, v); }
  void operator()(const Int64List& v) const { appendTypedList(out, wire::kInt64List, v); }
  void operator()(const Float64List& v) const { appendTypedList(out, wire::kFloat64List, v); }
  void operator()(const EncodableList& v) const {
    out.push_back(wire::kList);
    appendSize(out, v.size());
    for (const auto& element : v) appendValue(out, element);
  }
  void operator()(const EncodableMap& v) const {
    out.push_back(wire::kMap);
    appendSize(out, v.size());
    for (const auto& [key, value] : v) {
      appendValue(out, key);
      appendValue(out, value);
    }
  }
};

}  // namespace

void appendValue(Bytes& message, const EncodableValue& value) {
  std::visit(ValueWriter{message}, value.variant());
}

Bytes encodeValue(const EncodableValue& value) {
  Bytes message;
  appendValue(message, value);
  return message;
}

}  // namespace quenvex::engine
