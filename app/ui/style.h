#pragma once
// The look every screen shares: colours written as 0xAARRGGBB, text in pixel
// sizes scaled by the desktop's text scale, and the application-wide style.
#include <QColor>
#include <QFont>
#include <QObject>

class QApplication;

namespace quenvex::ui {

inline QColor argb(quint32 value) { return QColor::fromRgba(value); }
// The colour with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, double opacity);

// What the desktop asks of the screens: reduced motion and the text scale
// (already within 1.0..1.3). The root sets it from the desktop's preferences;
// screens restyle (retranslate) on changed().
class Environment : public QObject {
  Q_OBJECT
 public:
  static Environment& instance();
  bool reducedMotion() const { return reducedMotion_; }
  double textScale() const { return textScale_; }
  void set(bool reducedMotion, double textScale);

 signals:
  void changed();

 private:
  bool reducedMotion_ = false;
  double textScale_ = 1.0;
};

inline double textScale() { return Environment::instance().textScale(); }

// The text font at `px` logical pixels × textScale(); weight 100..900 as in
// CSS; letter spacing in pixels (× textScale()).
QFont textFont(double px, int weight = 400, double letterSpacing = 0.0);
// `font` for drawing `text`: in a joining script (Arabic, as Persian is
// written) the letter spacing is left out, as a gap between letters would
// break the joins its words are made of.
QFont fontForText(QFont font, const QString& text);
// A pixel length that follows the text scale (heights of text-bearing boxes).
inline double scaled(double px) { return px * textScale(); }

// Fusion with the application's light palette and its fonts (Inter for Latin
// and Cyrillic, Noto Sans Arabic for Persian, Noto Sans CJK SC for Chinese).
void applyLook(QApplication& application);

}  // namespace quenvex::ui
