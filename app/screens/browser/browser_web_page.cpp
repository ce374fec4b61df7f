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

void BrowserWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                              int lineNumber, const QString& sourceID) {
  // Called from inside the engine: a failure leaves the message unheard.
  try {
    // The engine's own words, as an error of the page's top frame.
    if (level == ErrorMessageLevel &&
        message.startsWith(QStringLiteral("Not allowed to navigate top frame to data URL:"))) {
      emit dataPageRefused();
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
  } catch (...) {
  }
}

}  // namespace quenvex::screens
