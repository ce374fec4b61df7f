#include "screens/browser/browser_web_view_config.h"

#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "screens/browser/browser_web_page.h"
#include "screens/browser/browser_written_snapshot.h"
#include "ui/key_gate.h"

namespace quenvex::screens {
namespace {

constexpr const char* kBrowserProfileName = "browser";

}  // namespace

QWebEngineProfile* makeBrowserProfile(QWidget* owner) {
  // Before the engine's first object, if it is this one.
  registerBrowserSnapshotScheme();
  auto* profile = new QWebEngineProfile(QString::fromLatin1(kBrowserProfileName), owner);
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  // An empty user agent keeps the engine's own.
  applyBrowserSettings(*profile->settings());
  return profile;
}

void applyBrowserSettings(QWebEngineSettings& settings) {
  using S = QWebEngineSettings;
  // Scripts and windows.
  settings.setAttribute(S::JavascriptEnabled, true);
  settings.setAttribute(S::JavascriptCanOpenWindows, false);
  // Storage.
  settings.setAttribute(S::LocalStorageEnabled, true);
  // Media.
  settings.setAttribute(S::PlaybackRequiresUserGesture, true);
  // Loading.
  settings.setAttribute(S::AutoLoadImages, true);
  settings.setAttribute(S::LocalContentCanAccessFileUrls, false);
  settings.setAttribute(S::LocalContentCanAccessRemoteUrls, false);
  // Rendering.
  settings.setAttribute(S::Accelerated2dCanvasEnabled, true);
  settings.setAttribute(S::WebGLEnabled, true);
  settings.setAttribute(S::PrintElementBackgrounds, false);
  // Interaction and look.
  settings.setAttribute(S::ErrorPageEnabled, true);
  settings.setAttribute(S::FullScreenSupportEnabled, true);
  settings.setAttribute(S::FocusOnNavigationEnabled, true);
  settings.setAttribute(S::ShowScrollBars, true);
  // Text.
  settings.setFontSize(S::DefaultFontSize, 16);
  settings.setFontSize(S::DefaultFixedFontSize, 16);
  settings.setFontSize(S::MinimumFontSize, 0);
  settings.setFontSize(S::MinimumLogicalFontSize, 8);
  settings.setFontFamily(S::StandardFont, QStringLiteral("sans-serif"));
  settings.setFontFamily(S::SerifFont, QStringLiteral("sans-serif"));
  settings.setFontFamily(S::SansSerifFont, QStringLiteral("sans-serif"));
  settings.setFontFamily(S::FixedFont, QStringLiteral("monospace"));
  settings.setFontFamily(S::CursiveFont, QStringLiteral("cursive"));
  settings.setFontFamily(S::FantasyFont, QStringLiteral("fantasy"));
  settings.setDefaultTextEncoding(QStringLiteral("UTF-8"));
}

BrowserWebPage* makeBrowserWebPage(QWebEngineProfile* profile, BrowserWebPage::WindowOpener openWindow,
                                   QObject* parent) {
  auto* page = new BrowserWebPage(profile, std::move(openWindow), parent);
  page->setBackgroundColor(Qt::white);
  page->setZoomFactor(1.0);
  // An element may fill the view; the window itself keeps its size.
  QObject::connect(page, &QWebEnginePage::fullScreenRequested,
                   [](QWebEngineFullScreenRequest request) { request.accept(); });
  return page;
}

QWebEngineView* makeBrowserWebView(QWebEnginePage* page, QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  page->setParent(view);
  view->setPage(page);
  view->setContextMenuPolicy(Qt::DefaultContextMenu);
  ui::passHeldKeysTo(view);  // a page repeats held keys as any browser does
  return view;
}

}  // namespace quenvex::screens
