#pragma once
// The standard message codec: one type byte per value, sizes in 1, 3 or 5
// bytes, little-endian numbers, doubles and 64-bit lists aligned to 8 and
// int32 lists to 4, counted from the start of the message. Both sides of the
// library boundary link this one definition.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "engine/codec_error.h"
#include "engine/encodable_value.h"

namespace quenvex::engine {

using Bytes = std::vector<std::uint8_t>;

// Lists and maps inside lists and maps: deeper input is refused, so a hostile
// message cannot exhaust the stack.
inline constexpr std::size_t kMaxNesting = 64;

// Appends `value` to `message`; alignment counts from message.begin().
void appendValue(Bytes& message, const EncodableValue& value);
Bytes encodeValue(const EncodableValue& value);

// Reads values one after the other from one message. Each read either gives a
// value or an error; after an error the reader is not used further.
class ValueReader {
 public:
  explicit ValueReader(std::span<const std::uint8_t> message) : message_(message) {}

  std::expected<EncodableValue, CodecError> readValue();
  std::expected<std::uint8_t, CodecError> readByte();
  // Succeeds when the whole message has been read.
  std::expected<void, CodecError> expectEnd() const;
  std::size_t offset() const { return offset_; }

 private:
  std::expected<EncodableValue, CodecError> readValue(std::size_t depth);
  std::expected<EncodableValue, CodecError> readTyped(std::uint8_t type, std::size_t depth);
  std::expected<std::size_t, CodecError> readSize();
  std::expected<void, CodecError> skipPadding(std::size_t alignment);
  std::expected<std::span<const std::uint8_t>, CodecError> take(std::size_t count);
  std::expected<std::span<const std::uint8_t>, CodecError> takeElements(std::size_t count,
                                                                        std::size_t elementSize);
  std::expected<EncodableValue, CodecError> readString();
  std::expected<EncodableValue, CodecError> readList(std::size_t depth);
  std::expected<EncodableValue, CodecError> readMap(std::size_t depth);
  template <typename T>
  std::expected<EncodableValue, CodecError> readTypedList(std::size_t alignment);
  CodecError fault(CodecErrorKind kind) const { return {kind, offset_}; }

  std::span<const std::uint8_t> message_;
  std::size_t offset_ = 0;
};

// One complete message holding exactly one value.
std::expected<EncodableValue, CodecError> decodeValue(std::span<const std::uint8_t> message);

}  // namespace quenvex::engine
