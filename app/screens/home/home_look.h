#pragma once
// Colours and curves the home screen and its sheets share.
#include <QEasingCurve>
#include <QPointF>
#include <QtGlobal>

namespace quenvex::screens::home_look {

inline constexpr quint32 accent = 0xFF6B63C8;
inline constexpr quint32 accentEnd = 0xFF8A6FD8;
inline constexpr quint32 title = 0xFF2D2D4E;
inline constexpr quint32 danger = 0xFFE8527C;
inline constexpr quint32 grey = 0xFF9E9E9E;
inline constexpr quint32 handle = 0xFFE0E0E0;
inline constexpr quint32 giftTop = 0xFFFFD75A;
inline constexpr quint32 giftBottom = 0xFFFFB627;
inline constexpr quint32 giftInk = 0xFF6B4A00;
inline constexpr quint32 giftDeep = 0xFF8A5A00;
inline constexpr quint32 giftPaper = 0xFFFFF6D6;

// A cubic-bezier easing from (0,0) to (1,1) through the two control points.
inline QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}
inline QEasingCurve easeOut() { return cubicCurve(0, 0, 0.58, 1); }
inline QEasingCurve easeInOut() { return cubicCurve(0.42, 0, 0.58, 1); }

}  // namespace quenvex::screens::home_look
