#include "screens/home/home_entry_points.h"

#include "services/browser_proxy_platform.h"

namespace quenvex::screens {

// The browser page comes with the browser's own work.
void openBrowserPage(QWidget* context, std::shared_ptr<app::BrowserProxyPlatform> proxy) {
  (void)context;
  (void)proxy;
}

}  // namespace quenvex::screens
