// Shots of the start flow's pages that need no service answers.
#include "screens/home/vpn_home_page.h"
#include "shot.h"

namespace quenvex::screens::shots {
namespace {

const Register kShots({
    {QStringLiteral("vpn_home_page"), QStringLiteral("placeholder"),
     [](ShotContext& context) { context.harness.open(new VpnHomePage); }},
});

}  // namespace
}  // namespace quenvex::screens::shots
