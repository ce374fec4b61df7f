#pragma once
// The dark look of the start: the introduction, the device verification and
// the no-connection page share its colours.
#include <QtGlobal>

namespace quenvex::screens::dark_look {

inline constexpr quint32 background = 0xFF0A0E1A;
inline constexpr quint32 accent = 0xFF3D7BF4;
inline constexpr quint32 accentDeep = 0xFF1E4FC2;
inline constexpr quint32 muted = 0xFF8A8FA8;
// Corners larger than half the height: a stadium, the filled button's shape.
inline constexpr double stadium = 999;

}  // namespace quenvex::screens::dark_look
