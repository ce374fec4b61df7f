#pragma once
// The one fixed configuration every tab's web view is created with. The web
// views carry no proxy of their own: the proxy platform points the whole
// process at the local proxy before the first view exists.
#include "screens/browser/browser_web_page.h"

class QWebEngineProfile;
class QWebEngineSettings;
class QObject;
class QWebEngineView;
class QWidget;

namespace quenvex::screens {

// A persistent (not off-the-record) profile "browser": disk cache, cookies
// kept, its own store (never the system's). Its network takes the process's
// proxy when it is made, and a change only when a request asks for a proxy:
// that request still goes the old way (see BrowserProxyChange).
QWebEngineProfile* makeBrowserProfile(QWidget* owner);
void applyBrowserSettings(QWebEngineSettings& settings);
// A web page on `profile` with the fixed settings; a new window it asks for
// opens in the page `openWindow` gives.
BrowserWebPage* makeBrowserWebPage(QWebEngineProfile* profile, BrowserWebPage::WindowOpener openWindow,
                                   QObject* parent);
// A web view showing `page`, which it then owns.
QWebEngineView* makeBrowserWebView(QWebEnginePage* page, QWidget* parent);

}  // namespace quenvex::screens
