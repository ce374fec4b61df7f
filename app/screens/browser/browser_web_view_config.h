#pragma once
// The one fixed configuration every tab's web view is created with. The web
// views carry no proxy of their own: the proxy platform points the whole
// process at the local proxy before the first view exists.
class QWebEngineProfile;
class QWebEngineSettings;
class QWebEngineView;
class QWidget;

namespace quenvex::screens {

// A persistent (not off-the-record) profile "browser": disk cache, cookies
// kept, its own store (never the system's). Made after the proxy is set,
// since the web engine reads the process's proxy when a profile is made.
QWebEngineProfile* makeBrowserProfile(QWidget* owner);
void applyBrowserSettings(QWebEngineSettings& settings);
// A web view on `profile` with the fixed settings; it opens no windows.
QWebEngineView* makeBrowserWebView(QWebEngineProfile* profile, QWidget* parent);

}  // namespace quenvex::screens
