#pragma once
// Where the home screen hands over to screens of other areas. Each function
// is defined in a file of its own (home_profile_entry.cpp,
// home_browser_entry.cpp, home_ai_tabs.cpp) that the area owning the screen
// completes; until then the button opens nothing and the tab shows nothing.
#include <functional>
#include <memory>

class QWidget;

namespace quenvex::app {
class BrowserProxyPlatform;
}

namespace quenvex::screens {

// The header's profile button: opens the profile sheet over `context`'s
// navigator. Called only while `context`'s route is on top.
void openProfileSheet(QWidget* context);

// The header's browser button (only while the browser is supported): pushes
// the browser page, which borrows the home screen's browser proxy. Nothing
// while no page maker is installed.
void openBrowserPage(QWidget* context, std::shared_ptr<app::BrowserProxyPlatform> proxy);

// Makes the browser page over the home screen's proxy. The browser is a
// library of its own, the only one on the web engine; the application
// installs its maker at start, so the other screens and their tests do
// without the engine.
using BrowserPageMaker = std::function<QWidget*(std::shared_ptr<app::BrowserProxyPlatform>)>;
void setBrowserPageMaker(BrowserPageMaker maker);

// The bodies of the sheet's AI, Skills and Settings tabs, built once with the
// sheet and kept for its life (hidden while another tab is shown).
// `openAiBackend` selects the AI tab.
QWidget* buildAiTab();
QWidget* buildSkillsTab(std::function<void()> openAiBackend);
QWidget* buildSettingsTab();

}  // namespace quenvex::screens
