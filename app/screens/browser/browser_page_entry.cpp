#include "screens/browser/browser_page_entry.h"

#include <memory>

#include "screens/browser/browser_page.h"
#include "screens/browser/browser_written_snapshot.h"
#include "screens/home/home_entry_points.h"
#include "services/browser_address_parser.h"
#include "services/browser_proxy_platform.h"

namespace quenvex::screens {

namespace {

// Holds the home screen's proxy for as long as the page that borrows it.
class BrowserProxyHold final : public QObject {
 public:
  BrowserProxyHold(std::shared_ptr<app::BrowserProxyPlatform> proxy, QObject* page)
      : QObject(page), proxy_(std::move(proxy)) {}

 private:
  std::shared_ptr<app::BrowserProxyPlatform> proxy_;
};

const app::BrowserAddressParser& browserEntryAddressParser() {
  static const app::BrowserAddressParser parser;
  return parser;
}

}  // namespace

void installBrowserPage() {
  // At the application's start, before any object of the web engine.
  registerBrowserSnapshotScheme();
  setBrowserPageMaker([](std::shared_ptr<app::BrowserProxyPlatform> proxy) -> QWidget* {
    auto* page = new BrowserPage(*proxy, browserEntryAddressParser());
    new BrowserProxyHold(std::move(proxy), page);
    return page;
  });
}

}  // namespace quenvex::screens
