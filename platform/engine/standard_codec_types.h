#pragma once
// The type bytes of the standard message codec.
#include <cstdint>

namespace quenvex::engine::wire {

inline constexpr std::uint8_t kNull = 0;
inline constexpr std::uint8_t kTrue = 1;
inline constexpr std::uint8_t kFalse = 2;
inline constexpr std::uint8_t kInt32 = 3;
inline constexpr std::uint8_t kInt64 = 4;
// 5 (large integer as text) is not used by either side and is refused.
inline constexpr std::uint8_t kFloat64 = 6;
inline constexpr std::uint8_t kString = 7;
inline constexpr std::uint8_t kByteList = 8;
inline constexpr std::uint8_t kInt32List = 9;
inline constexpr std::uint8_t kInt64List = 10;
inline constexpr std::uint8_t kFloat64List = 11;
inline constexpr std::uint8_t kList = 12;
inline constexpr std::uint8_t kMap = 13;

// Sizes below this fit in their one byte; the next two values announce a
// uint16 and a uint32 size.
inline constexpr std::uint8_t kSizeUint16 = 254;
inline constexpr std::uint8_t kSizeUint32 = 255;

}  // namespace quenvex::engine::wire
