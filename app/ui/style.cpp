#include "ui/style.h"

#include <algorithm>

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

namespace quenvex::ui {

namespace {

const QStringList& textFamilies() {
  // Each family has a face of its own per weight it ships (Inter from Thin to
  // Black; the Arabic and Chinese ones Regular and Bold), so a weight is drawn
  // by its real face, or the nearest one, never emboldened by the renderer.
  static const QStringList families{QStringLiteral("Inter"), QStringLiteral("Noto Sans Arabic"),
                                    QStringLiteral("Noto Sans CJK SC")};
  return families;
}

QPalette lightPalette() {
  const QColor window = argb(0xFFFAFAFC);
  const QColor text = argb(0xFF2D2D4E);
  const QColor accent = argb(0xFF6B63C8);
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::PlaceholderText, withOpacity(text, 0.5));
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::ToolTipBase, Qt::white);
  palette.setColor(QPalette::ToolTipText, text);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, withOpacity(text, 0.38));
  }
  return palette;
}

}  // namespace

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

Environment& Environment::instance() {
  static Environment environment;
  return environment;
}

void Environment::set(bool reducedMotion, double textScale) {
  const double clamped = std::clamp(textScale, 1.0, 1.3);
  if (reducedMotion == reducedMotion_ && qFuzzyCompare(clamped, textScale_)) return;
  reducedMotion_ = reducedMotion;
  textScale_ = clamped;
  emit changed();
}

// Whole pixel sizes (setPixelSize): a point size would follow the screen's
// logical DPI, which differs between the desktop and the offscreen tests.
QFont textFont(double px, int weight, double letterSpacing) {
  QFont font;
  font.setFamilies(textFamilies());
  font.setPixelSize(std::max(1, qRound(px * textScale())));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  if (letterSpacing != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * textScale());
  font.setKerning(true);
  return font;
}

namespace {

bool joinsLetters(const QString& text) {
  for (const char32_t code : text.toUcs4()) {
    switch (QChar::script(code)) {
      case QChar::Script_Arabic:
      case QChar::Script_Syriac:
      case QChar::Script_Nko:
      case QChar::Script_Mongolian:
      case QChar::Script_Mandaic:
      case QChar::Script_Adlam:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

QFont fontForText(QFont font, const QString& text) {
  if (font.letterSpacing() != 0.0 && joinsLetters(text)) font.setLetterSpacing(QFont::AbsoluteSpacing, 0.0);
  return font;
}

namespace {

// Fusion with scroll bars that lie over the content, thin and shown while
// scrolling, as a desktop toolkit's overlay scroll bars are: a bar beside a
// centred column would push it off the centre.
class LookStyle final : public QProxyStyle {
 public:
  explicit LookStyle(QStyle* fusion) : QProxyStyle(fusion) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

void applyLook(QApplication& application) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(new LookStyle(fusion));
  application.setPalette(lightPalette());
  QFont font;
  font.setFamilies(textFamilies());
  font.setPixelSize(14);
  application.setFont(font);
}

}  // namespace quenvex::ui
