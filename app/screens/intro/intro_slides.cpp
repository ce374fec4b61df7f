/*
 * Builds the four slides from the given message table in the fixed order Agent, Skills, Secure,
 * Browser; only the Skills slide has bullets, four of them.
 */
#include "screens/intro/intro_slides.h"

#include "l10n/app_localizations.h"

namespace quenvex::screens::intro {

std::array<IntroSlide, kSlideCount> localizedSlides(const AppLocalizations& l10n) {
  return {{
      {Hero::Agent, l10n.introSlideAgentTitle(), l10n.introSlideAgentBody(), {}},
      {Hero::Skills,
       l10n.introSlideSkillsTitle(),
       l10n.introSlideSkillsBody(),
       {l10n.introBulletAmazon(), l10n.introBulletStock(), l10n.introBulletLogistics(), l10n.introBulletAds()}},
      {Hero::Secure, l10n.introSlideSecureTitle(), l10n.introSlideSecureBody(), {}},
      {Hero::Browser, l10n.introSlideBrowserTitle(), l10n.introSlideBrowserBody(), {}},
  }};
}

}  // namespace quenvex::screens::intro
