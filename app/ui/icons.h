#pragma once
// Icons by the toolkit's Material code points (the numbers the screens are
// written with), drawn from the installed Material Icons font. Each code
// point maps to its named icon in that font, or the nearest one.
#include <vector>

#include <QBrush>
#include <QFont>
#include <QString>
#include <QWidget>

namespace quenvex::ui {

// Code points the screens use (the toolkit's numbering).
namespace icon {
inline constexpr char32_t refresh = 0xE514;
inline constexpr char32_t arrowBack = 0xE092;
inline constexpr char32_t visibilityOff = 0xF4A0;
inline constexpr char32_t visibility = 0xF4A1;
inline constexpr char32_t checkCircle = 0xE159;
inline constexpr char32_t shieldOutlined = 0xF379;
inline constexpr char32_t lockOutlineRounded = 0xF888;
inline constexpr char32_t lockRounded = 0xF889;
inline constexpr char32_t mailOutlineRounded = 0xF89B;
inline constexpr char32_t closeRounded = 0xF647;
inline constexpr char32_t checkRounded = 0xF636;
inline constexpr char32_t wifiOffRounded = 0xF02BD;
inline constexpr char32_t visibilityOffRounded = 0xF0292;
inline constexpr char32_t shieldRounded = 0xF016B;
inline constexpr char32_t chevronRightRounded = 0xF63B;
inline constexpr char32_t send = 0xF0147;
}  // namespace icon

// The character to draw in iconFont() for `codePoint`; a question-mark box
// glyph of the font when the code point is unknown.
QString iconGlyph(char32_t codePoint);
bool isKnownIcon(char32_t codePoint);
// Every code point the mapping knows (the glyph test walks them).
std::vector<char32_t> knownIcons();
// Icons drawn mirrored in a right-to-left layout (arrow back, chevron, send).
bool mirrorsInRightToLeft(char32_t codePoint);
QFont iconFont(double px);

// Paints the icon centred in `box` at `size` pixels with `brush` (a colour or
// a gradient spanning `box`); mirrored when `rightToLeft` and the icon asks.
void paintIcon(QPainter& painter, const QRectF& box, char32_t codePoint, double size, const QBrush& brush,
               bool rightToLeft = false);

// A square icon of `size` pixels.
class Icon : public QWidget {
  Q_OBJECT
 public:
  Icon(char32_t codePoint, double size, QColor color, QWidget* parent = nullptr);

  void setCodePoint(char32_t codePoint);
  void setColor(QColor color);
  void setBrush(QBrush brush);  // in the icon's coordinates
  char32_t codePoint() const { return codePoint_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char32_t codePoint_;
  double size_;
  QBrush brush_;
};

}  // namespace quenvex::ui
