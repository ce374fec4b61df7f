// The introduction's four slides, its illustrations still and moving, reduced
// motion, and the start gate that leads to it.
#include <chrono>
#include <memory>

#include <QObject>

#include "screens/intro/intro_page.h"
#include "screens/start/startup_gate.h"
#include "services/intro_service.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/style.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;

void openIntro(ShotContext& context) {
  context.harness.open(new IntroPage(std::make_shared<app::IntroService>()));
}

// The main button `times` over, each time past the 320 ms page move.
void goToSlide(ShotContext& context, int slide) {
  for (int step = 0; step < slide; ++step) {
    clickKey(context, QStringLiteral("intro_main_button"));
    context.harness.advance(400ms);
  }
}

// Reduced motion for the life of the shot's window: shots share the process,
// so the setting goes back when the window (and its pages) are gone.
class ReducedMotion final : public QObject {
 public:
  explicit ReducedMotion(QObject* window) : QObject(window) { ui::Environment::instance().set(true, 1.0); }
  ~ReducedMotion() override { ui::Environment::instance().set(false, 1.0); }
};

Shot slideShot(int slide) {
  return {QStringLiteral("intro_page"), QStringLiteral("slide-%1").arg(slide), [slide](ShotContext& context) {
            openIntro(context);
            goToSlide(context, slide);
          }};
}

const Register kShots({
    slideShot(0),
    slideShot(1),
    slideShot(2),
    slideShot(3),
    {"intro_page", "keyboard-next",
     [](ShotContext& context) {
       openIntro(context);
       pressTab(context, 2);
     }},
    {"intro_page", "keyboard-skip",
     [](ShotContext& context) {
       openIntro(context);
       pressTab(context, 1);
     }},
    {"intro_page", "slide-0-later",
     [](ShotContext& context) {
       openIntro(context);
       context.harness.advance(3000ms);  // the illustrations' 8 s clock moved on
     }},
    {"intro_page", "slide-2-later",
     [](ShotContext& context) {
       openIntro(context);
       goToSlide(context, 2);
       context.harness.advance(5000ms);
     }},
    {"intro_page", "reduced-motion",
     [](ShotContext& context) {
       new ReducedMotion(context.window());
       openIntro(context);
       context.harness.advance(3000ms);  // stays at phase 0
     }},
    {"intro_page", "reduced-motion-slide-3",
     [](ShotContext& context) {
       new ReducedMotion(context.window());
       openIntro(context);
       goToSlide(context, 3);
     }},
    {"startup_gate", "intro",
     [](ShotContext& context) { context.harness.open(new StartupGate); }},
});

}  // namespace
}  // namespace quenvex::screens::shots
