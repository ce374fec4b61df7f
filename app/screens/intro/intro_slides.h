#pragma once
// The four slides of the introduction, built from the current message table
// each time they are shown, so a change of language shows at once.
#include <array>

#include <QString>
#include <QStringList>

#include "screens/intro/intro_illustrations.h"

namespace quenvex {
class AppLocalizations;
}

namespace quenvex::screens::intro {

struct IntroSlide {
  Hero hero;
  QString title;
  QString body;
  QStringList bullets;  // empty when the slide has none
};

inline constexpr int kSlideCount = 4;

std::array<IntroSlide, kSlideCount> localizedSlides(const AppLocalizations& l10n);

}  // namespace quenvex::screens::intro
