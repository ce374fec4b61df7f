#pragma once
// The browser page's light colours (its own look, not the dark start's).
#include <QtGlobal>

namespace quenvex::screens::browser_look {

inline constexpr quint32 surface = 0xFFFEF7FF;
inline constexpr quint32 onSurface = 0xFF1D1B20;
inline constexpr quint32 onSurfaceMuted = 0xFF49454F;
inline constexpr quint32 surfaceContainerHighest = 0xFFE6E0E9;
inline constexpr quint32 selectedRow = 0xFFE8DEF8;
inline constexpr quint32 outline = 0xFF79747E;
inline constexpr quint32 errorContainer = 0xFFF9DEDC;
inline constexpr quint32 onErrorContainer = 0xFF410E0B;
inline constexpr quint32 accent = 0xFF6B63C8;
inline constexpr quint32 badge = 0xFFB3261E;

// The toolkit's icon code points of the browser.
inline constexpr char32_t iconTabs = 983565;
inline constexpr char32_t iconSearch = 983357;
inline constexpr char32_t iconForward = 62842;
inline constexpr char32_t iconBack = 62834;
inline constexpr char32_t iconClose = 63047;
inline constexpr char32_t iconReload = 983273;
inline constexpr char32_t iconAdd = 62775;
inline constexpr char32_t iconPage = 983238;

}  // namespace quenvex::screens::browser_look
