// Decoding side of the standard message codec. Every read checks the bytes
// left before it touches them; counts are checked against what is left before
// anything is reserved, so a forged size cannot make us allocate or overread.
#include <bit>
#include <limits>
#include <type_traits>

#include "engine/standard_codec.h"
#include "engine/standard_codec_types.h"
#include "engine/utf8.h"

namespace quenvex::engine {
namespace {

template <typename T>
T fromLittleEndian(std::span<const std::uint8_t> bytes) {
  using Unsigned = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, double>, std::int64_t, T>>;
  Unsigned bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Unsigned>(bytes[i]) << (8 * i);
  return std::bit_cast<T>(bits);
}

}  // namespace

std::expected<std::span<const std::uint8_t>, CodecError> ValueReader::take(std::size_t count) {
  if (message_.size() - offset_ < count) return std::unexpected(fault(CodecErrorKind::Truncated));
  auto bytes = message_.subspan(offset_, count);
  offset_ += count;
  return bytes;
}

std::expected<std::span<const std::uint8_t>, CodecError> ValueReader::takeElements(std::size_t count,
                                                                                  std::size_t elementSize) {
  if (count > (message_.size() - offset_) / elementSize) {
    return std::unexpected(fault(CodecErrorKind::SizePastEnd));
  }
  return take(count * elementSize);
}

std::expected<std::uint8_t, CodecError> ValueReader::readByte() {
  auto byte = take(1);
  if (!byte) return std::unexpected(byte.error());
  return (*byte)[0];
}

std::expected<std::size_t, CodecError> ValueReader::readSize() {
  const std::size_t start = offset_;
  auto first = readByte();
  if (!first) return std::unexpected(first.error());
  if (*first < wire::kSizeUint16) return *first;
  const std::size_t width = *first == wire::kSizeUint16 ? 2 : 4;
  auto bytes = take(width);
  if (!bytes) return std::unexpected(bytes.error());
  const std::size_t size = width == 2 ? fromLittleEndian<std::uint16_t>(*bytes)
                                      : fromLittleEndian<std::uint32_t>(*bytes);
  // Each size has one form: the shortest.
  const std::size_t smallest = width == 2 ? wire::kSizeUint16 : std::size_t{1} << 16;
  if (size < smallest) return std::unexpected(CodecError{CodecErrorKind::NonCanonical, start});
  return size;
}

std::expected<void, CodecError> ValueReader::skipPadding(std::size_t alignment) {
  const std::size_t padding = (alignment - offset_ % alignment) % alignment;
  auto bytes = take(padding);
  if (!bytes) return std::unexpected(bytes.error());
  for (auto b : *bytes) {
    if (b != 0) return std::unexpected(fault(CodecErrorKind::NonCanonical));
  }
  return {};
}

std::expected<EncodableValue, CodecError> ValueReader::readString() {
  auto size = readSize();
  if (!size) return std::unexpected(size.error());
  const std::size_t start = offset_;
  auto bytes = takeElements(*size, 1);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!isValidUtf8(text)) return std::unexpected(CodecError{CodecErrorKind::InvalidUtf8, start});
  return EncodableValue(std::move(text));
}

template <typename T>
std::expected<EncodableValue, CodecError> ValueReader::readTypedList(std::size_t alignment) {
  auto count = readSize();
  if (!count) return std::unexpected(count.error());
  if (auto padded = skipPadding(alignment); !padded) return std::unexpected(padded.error());
  auto bytes = takeElements(*count, sizeof(T));
  if (!bytes) return std::unexpected(bytes.error());
  std::vector<T> list;
  list.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) list.push_back(fromLittleEndian<T>(bytes->subspan(i * sizeof(T))));
  return EncodableValue(std::move(list));
}

std::expected<EncodableValue, CodecError> ValueReader::readList(std::size_t depth) {
  auto count = readSize();
  if (!count) return std::unexpected(count.error());
  // Every element takes at least its type byte.
  if (*count > message_.size() - offset_) return std::unexpected(fault(CodecErrorKind::SizePastEnd));
  EncodableList list;
  list.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    auto element = readValue(depth + 1);
    if (!element) return std::unexpected(element.error());
    list.push_back(std::move(*element));
  }
  return EncodableValue(std::move(list));
}

std::expected<EncodableValue, CodecError> ValueReader::readMap(std::size_t depth) {
  auto count = readSize();
  if (!count) return std::unexpected(count.error());
  if (*count > (message_.size() - offset_) / 2) return std::unexpected(fault(CodecErrorKind::SizePastEnd));
  EncodableMap map;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t keyStart = offset_;
    auto key = readValue(depth + 1);
    if (!key) return std::unexpected(key.error());
    auto value = readValue(depth + 1);
    if (!value) return std::unexpected(value.error());
    if (!map.emplace(std::move(*key), std::move(*value)).second) {
      return std::unexpected(CodecError{CodecErrorKind::DuplicateKey, keyStart});
    }
  }
  return EncodableValue(std::move(map));
}

std::expected<EncodableValue, CodecError> ValueReader::readTyped(std::uint8_t type, std::size_t depth) {
  switch (type) {
    case wire::kNull: return EncodableValue();
    case wire::kTrue: return EncodableValue(true);
    case wire::kFalse: return EncodableValue(false);
    case wire::kInt32: {
      auto bytes = take(4);
      if (!bytes) return std::unexpected(bytes.error());
      return EncodableValue(std::int64_t{fromLittleEndian<std::int32_t>(*bytes)});
    }
    case wire::kInt64: {
      const std::size_t start = offset_ - 1;
      auto bytes = take(8);
      if (!bytes) return std::unexpected(bytes.error());
      const auto v = fromLittleEndian<std::int64_t>(*bytes);
      // A value that fits in 32 bits always travels in the 32-bit form.
      if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(CodecError{CodecErrorKind::NonCanonical, start});
      }
      return EncodableValue(v);
    }
    case wire::kFloat64: {
      if (auto padded = skipPadding(8); !padded) return std::unexpected(padded.error());
      auto bytes = take(8);
      if (!bytes) return std::unexpected(bytes.error());
      return EncodableValue(fromLittleEndian<double>(*bytes));
    }
    case wire::kString: return readString();
    case wire::kByteList: return readTypedList<std::uint8_t>(1);
    case wire::kInt32List: return readTypedList<std::int32_t>(4);
    case wire::kInt64List: return readTypedList<std::int64_t>(8);
    case wire::kFloat64List: return readTypedList<double>(8);
    case wire::kList: return readList(depth);
    case wire::kMap: return readMap(depth);
    default: return std::unexpected(CodecError{CodecErrorKind::UnknownType, offset_ - 1});
  }
}

std::expected<EncodableValue, CodecError> ValueReader::readValue(std::size_t depth) {
  if (depth > kMaxNesting) return std::unexpected(fault(CodecErrorKind::TooDeep));
  auto type = readByte();
  if (!type) return std::unexpected(type.error());
  return readTyped(*type, depth);
}

std::expected<EncodableValue, CodecError> ValueReader::readValue() { return readValue(0); }

std::expected<void, CodecError> ValueReader::expectEnd() const {
  if (offset_ != message_.size()) return std::unexpected(fault(CodecErrorKind::TrailingBytes));
  return {};
}

std::expected<EncodableValue, CodecError> decodeValue(std::span<const std::uint8_t> message) {
  ValueReader reader(message);
  auto value = reader.readValue();
  if (!value) return value;
  if (auto end = reader.expectEnd(); !end) return std::unexpected(end.error());
  return value;
}

}  // namespace quenvex::engine
