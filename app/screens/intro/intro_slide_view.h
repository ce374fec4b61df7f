#pragma once
// One slide: a vertically scrollable column (32 padding at the sides, 16 above
// and below) holding the hero, the title, the body and any bullets. A slide
// that fits is centred vertically; a taller one scrolls.
#include <vector>

#include <QScrollArea>

#include "screens/intro/intro_slides.h"

namespace quenvex::ui {
class Animation;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens::intro {

class IntroSlideView : public QScrollArea {
  Q_OBJECT
 public:
  IntroSlideView(Hero hero, int bullets, const ui::Animation* clock, QWidget* parent = nullptr);

  // Texts and fonts (after a language or text-scale change).
  void setSlide(const IntroSlide& slide);
  IntroIllustration* illustration() const { return illustration_; }

 private:
  IntroIllustration* illustration_;
  ui::Text* title_;
  ui::Text* body_;
  std::vector<ui::Text*> bullets_;
};

}  // namespace quenvex::screens::intro
