#include "screens/browser/browser_web_page.h"

namespace quenvex::screens {

BrowserWebPage::BrowserWebPage(QWebEngineProfile* profile, WindowOpener openWindow, QObject* parent)
    : QWebEnginePage(profile, parent), openWindow_(std::move(openWindow)) {}

QWebEnginePage* BrowserWebPage::createWindow(WebWindowType type) {
  // Called from inside the engine: a failure refuses the window.
  try {
    return openWindow_ ? openWindow_(type) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace quenvex::screens
