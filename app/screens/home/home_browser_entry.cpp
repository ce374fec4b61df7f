/*
 * Keeps one process-wide browser page maker, set through setBrowserPageMaker, and uses it to push
 * the browser page.
 */
#include "screens/home/home_entry_points.h"

#include "services/browser_proxy_platform.h"
#include "ui/detach.h"
#include "ui/navigator.h"

namespace quenvex::screens {

namespace {

BrowserPageMaker& installedBrowserPageMaker() {
  static BrowserPageMaker maker;
  return maker;
}

}  // namespace

void setBrowserPageMaker(BrowserPageMaker maker) { installedBrowserPageMaker() = std::move(maker); }

void openBrowserPage(QWidget* context, std::shared_ptr<app::BrowserProxyPlatform> proxy) {
  const BrowserPageMaker& maker = installedBrowserPageMaker();
  ui::Navigator* navigator = ui::Navigator::of(context);
  // Nothing happens without a maker, a navigator or a proxy, or when the maker returns null. The
  // push is detached, not awaited.
  if (!maker || !navigator || !proxy) return;
  QWidget* page = maker(std::move(proxy));
  if (!page) return;
  ui::detach(navigator->push(page), QStringLiteral("VpnHomePage"));
}

}  // namespace quenvex::screens
