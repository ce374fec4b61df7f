// The developer tweaks sheet in its states: as opened, with the server
// directory shown for the tunnel's group, while the app-state reset is asked
// to confirm and runs, and the language test chooser.
#include <chrono>

#include <QScrollArea>

#include "screens/account/tweaks_sheet.h"
#include "sealed_directory.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/detach.h"
#include "ui/overlays.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;

const QByteArray kShotDirectory =
    R"([{"servers":[{"type":"cdn","server_addr":"203.0.113.10:443"},{"type":"quic","server_addr":"203.0.113.11:8443"}]},{"servers":[{"server_addr":"198.51.100.7:443"}]}])";

void openTweaks(ShotContext& context) {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  page->setPalette(QPalette(QColor(0xF2, 0xF1, 0xFA)));
  context.harness.open(page);
  ui::detach(ui::showSheet(page, new TweaksSheet));
  context.harness.advance(400ms);
}

// Grown to its maximum, as a user drags it to see the lower buttons.
void growTweaks(ShotContext& context) {
  if (auto* sheet = shown<TweaksSheet>(context, QStringLiteral("tweaks_sheet"))) sheet->setExtent(0.9);
  context.harness.advance(100ms);
}

const Register kTweaksShots{{
    {"tweaks_sheet", "shown", [](ShotContext& context) { openTweaks(context); }},
    {"tweaks_sheet", "server-groups",
     [](ShotContext& context) {
       // Kept for the rest of the run: no other screen reads the directory.
       static std::unique_ptr<test::SealedDirectory> directory;
       directory.reset();
       directory = std::make_unique<test::SealedDirectory>(kShotDirectory);
       context.host.answer(app::kVpnChannel, "currentServerGroupIndex", engine::MethodSuccess{std::int64_t{0}});
       app::AppState::instance().vlessCarrierOverride = app::VlessCarrierOverride::forceQuic;
       openTweaks(context);
       growTweaks(context);
       clickKey(context, QStringLiteral("tweak_server_groups_toggle"));
       context.harness.advance(200ms);
       if (auto* sheet = shown<TweaksSheet>(context, QStringLiteral("tweaks_sheet"))) {
         auto* scroll = sheet->scrollArea();
         scroll->ensureWidgetVisible(shown(context, QStringLiteral("tweak_server_groups")), 0, 0);
       }
       context.harness.advance(100ms);
     }},
    {"tweaks_sheet", "reset-confirm",
     [](ShotContext& context) {
       openTweaks(context);
       clickKey(context, QStringLiteral("tweak_first_time_use"));
       context.harness.advance(300ms);
     }},
    {"tweaks_sheet", "language-test",
     [](ShotContext& context) {
       openTweaks(context);
       clickKey(context, QStringLiteral("tweak_test_language"));
       context.harness.advance(300ms);
     }},
}};

}  // namespace
}  // namespace quenvex::screens::shots
