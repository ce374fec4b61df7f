#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>

#include "qt_test_support.h"
#include "services/clock.h"
#include "ui/buttons.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/text_field.h"

namespace quenvex::ui {
namespace {

// How much of the text colour a pixel holds, 0..255: the picture's text
// without its background.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<int> values;
  int at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? values[static_cast<size_t>(y * width + x)] : 0;
  }
};

// The ink of `image`, cropped to where the text colour shows.
Ink inkOf(const QImage& image, QColor textColor) {
  const int target = qGray(textColor.rgb());
  auto amount = [&](int x, int y) {
    const int distance = std::abs(qGray(image.pixel(x, y)) - target);
    return std::max(0, 255 - 2 * distance);
  };
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (amount(x, y) < 96) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  Ink ink;
  if (right < 0) return ink;
  ink.width = right - left + 1;
  ink.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) ink.values.push_back(amount(x, y));
  }
  return ink;
}

// The smallest difference of two inks laid over each other, shifted by up to
// a pixel each way (the crops may start a pixel apart).
long differenceOf(const Ink& a, const Ink& b) {
  long best = std::numeric_limits<long>::max();
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      long sum = 0;
      const int width = std::max(a.width, b.width) + 1;
      const int height = std::max(a.height, b.height) + 1;
      for (int y = -1; y < height; ++y) {
        for (int x = -1; x < width; ++x) sum += std::abs(a.at(x, y) - b.at(x + dx, y + dy));
      }
      best = std::min(best, sum);
    }
  }
  return best;
}

// `text` laid out by the text engine itself reading in `direction`.
QImage reference(const QString& text, const QFont& font, QColor textColor, QColor background,
                 Qt::LayoutDirection direction, double subpixel = 0.0) {
  QImage image(1200, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1100);
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(textColor);
  layout.draw(&painter, QPointF(20 + subpixel, 20));
  return image;
}

struct PaintedText {
  const char* name;
  QString text;
  // Makes the widget in the right-to-left window and answers its text's font.
  std::function<QFont(QWidget& window, const QString& text)> make;
  QColor textColor;
  QColor background;
};

// Persian text drawn by the kit's own painters reads right to left in a
// right-to-left widget: "!" ends "برو!" on the left, and the two Persian
// halves around an address keep their order. The application's direction
// stays left-to-right, as when only the window is mirrored.
TEST(PaintedTextTest, PersianTextReadsRightToLeftInARightToLeftWidget) {
  app::ManualClock clock;
  app::Clock::install(&clock);
  const std::unique_ptr<app::ManualClock, void (*)(app::ManualClock*)> uninstall(
      &clock, [](app::ManualClock*) { app::Clock::install(nullptr); });
  const std::vector<PaintedText> cases = {
      {"button label", QString::fromUtf8("برو!"),
       [](QWidget& window, const QString& text) {
         auto* button = new Button(&window);
         ButtonStyle style;
         style.fill = Qt::white;
         style.foreground = Qt::black;
         style.label.size = 24;
         style.padding = QMargins(16, 0, 16, 0);
         style.height = 60;
         button->setButtonStyle(style);
         button->setText(text);
         button->setGeometry(QRect(QPoint(10, 10), QSize(300, 60)));
         return fontForText(fontOf(style.label), text);
       },
       Qt::black, Qt::white},
      {"snack bar", QString::fromUtf8("کد دوباره به a@b.co فرستاده شد"),
       [](QWidget& window, const QString& text) {
         auto* host = new SnackBars(&window);
         host->show(SnackBar{text, std::chrono::milliseconds(4000), QColor(Qt::black)});
         return host->font();
       },
       Qt::white, Qt::black},
      {"text field error line", QString::fromUtf8("رمز کوتاه است!"),
       [](QWidget& window, const QString& text) {
         auto* field = new TextField(&window);
         TextFieldStyle style;
         style.error.color = Qt::black;
         style.error.size = 20;
         field->setFieldStyle(style);
         field->setErrorText(text);
         field->input()->hide();  // its caret would count as ink
         field->setGeometry(10, 10, 400, field->sizeHint().height());
         return fontOf(style.error);
       },
       Qt::black, Qt::white},
  };
  for (const PaintedText& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(600, 300);
    const QFont font = c.make(window, c.text);
    window.show();
    engine::test::drainEvents();
    auto* painted = window.findChild<QWidget*>();
    ASSERT_NE(painted, nullptr);
    ASSERT_EQ(painted->layoutDirection(), Qt::RightToLeft);

    // What the widget leaves unpainted shows the background.
    QImage shot(painted->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(c.background);
    {
      QPainter onto(&shot);
      onto.drawPixmap(0, 0, painted->grab());  // painted as on screen, by a painter of its own
    }
    const Ink drawn = inkOf(shot, c.textColor);
    ASSERT_GT(drawn.width, 0);
    // Glyphs are placed at quarter pixels, so the widget's text may sit a
    // fraction of a pixel off the reference's: the closest of four counts.
    const auto closest = [&](Qt::LayoutDirection direction) {
      long best = std::numeric_limits<long>::max();
      for (double subpixel : {0.0, 0.25, 0.5, 0.75}) {
        const Ink ink = inkOf(reference(c.text, font, c.textColor, c.background, direction, subpixel), c.textColor);
        best = std::min(best, differenceOf(drawn, ink));
      }
      return best;
    };
    const long apart =
        differenceOf(inkOf(reference(c.text, font, c.textColor, c.background, Qt::RightToLeft), c.textColor),
                     inkOf(reference(c.text, font, c.textColor, c.background, Qt::LeftToRight), c.textColor));
    ASSERT_GT(apart, 0) << "the two directions must draw differently for the check to mean anything";
    EXPECT_LT(closest(Qt::RightToLeft) * 4, apart);
    EXPECT_GT(closest(Qt::LeftToRight) * 2, apart);
  }
}

}  // namespace
}  // namespace quenvex::ui
