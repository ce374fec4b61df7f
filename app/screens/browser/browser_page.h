#pragma once
// The in-app browser, pushed by the home screen as a full page: tabs of web
// views whose traffic goes through the local browser proxy, an address bar,
// a tab button with the tab count, a toolbar (back, forward, reload or stop,
// new tab) and a tab sheet with thumbnails.
//
// Web pages show only once the proxy runs and the page is settled on screen;
// until then a spinner. A failure of the proxy shows only its message, for
// good: the web views are dropped and no retry is offered. The proxy belongs
// to the home screen: the page starts or recovers it, never stops it.
#include <exception>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include "screens/browser/browser_tab.h"

class QStackedLayout;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace quenvex::app {
class BrowserAddressParser;
class BrowserProxyPlatform;
}  // namespace quenvex::app

namespace quenvex::ui {
class Button;
class Spinner;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class BrowserAddressBar;
class BrowserProxyChange;
class BrowserSnapshotStore;
class BrowserTabsButton;
class BrowserWebArea;

class BrowserPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLogger = "BrowserPage";

  BrowserPage(app::BrowserProxyPlatform& proxyPlatform, const app::BrowserAddressParser& addressParser,
              QWidget* parent = nullptr);
  ~BrowserPage() override;

  // The search engine's start page: where every new tab begins.
  static QUrl initialUri();

  const std::vector<BrowserTab>& tabs() const { return tabs_; }
  int activeIndex() const { return activeIndex_; }
  QString addressText() const;
  bool proxyReady() const { return proxyReady_; }
  const std::optional<QString>& proxyError() const { return proxyError_; }
  bool routeSettled() const { return routeSettled_; }
  BrowserAddressBar* addressBar() const { return addressBar_; }

  void addTab();
  void selectTab(int index);
  void removeTab(int index);
  // Parses the address text and loads the result in the active tab.
  void loadAddress();
  // The tab sheet, after a fresh screenshot of the active tab; nothing while
  // another route covers the page.
  QCoro::Task<void> showTabs();
  QCoro::Task<void> captureActiveScreenshot();
  // The application came back to the foreground.
  void didResume();
  // What a return to the foreground does: the proxy is started again and the
  // active tab reloads through it. Ends, too, when the page goes meanwhile.
  QCoro::Task<void> recoverProxyAfterResume();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> startProxy();
  // The proxy was pointed anew: the profile's network is made to take it.
  void takeProxyChange();
  void failProxy(const std::exception_ptr& failure);
  void settleRoute();

  BrowserTab makeTab();
  BrowserTab* tabByKey(int key);
  bool isActive(int key) const;
  void setAddress(const QString& text);

  // The body as the state asks: message, spinner or the web views.
  void render();
  void renderWebArea();
  void renderToolbar();
  void retranslate();
  void ensureWebViews();
  void dropWebViews();
  // A tab's page, its handlers attached, and the view that shows it.
  QWebEnginePage* makeWebPage(int key);
  QWebEngineView* makeWebView(int key, QWebEnginePage* page);
  // A tab's page asked for a new window: a new tab whose page the engine fills.
  QWebEnginePage* openWindowTab(QWebEnginePage::WebWindowType type);
  // A tab that comes to show something no longer says a data: page was refused.
  void dropDataPageRefusal(BrowserTab& tab);
  // Something was written into an opened window: its tab says a picture of
  // it is being made.
  void showPictureInMaking(int key);
  // The page of an opened window joins its view.
  void showOpenedPage(int key);
  // The view of an opened window shows a picture of what was written into it.
  void showWrittenPicture(int key, const QString& html);
  void showDrawnPicture(int key, QWebEngineView* view);
  // The tab's page: the page of an opened window still waiting for its view
  // (the view may show its picture), else the view's; null before either.
  static QWebEnginePage* webPageOf(const BrowserTab& tab);
  void attachHandlers(int key, QWebEnginePage* page);
  // A script asked to close its tab's window.
  void onCloseRequested(int key);

  // What the bar reads for an address a tab's page went to.
  static QString barText(const QUrl& url);
  void onLoadStart(int key, const QUrl& url);
  QCoro::Task<void> onLoadStop(int key, QUrl url);
  void onLoadError(int key, const QWebEngineLoadingInfo& info);
  void onDataPageRefused(int key);
  void onVisitedHistory(int key, const QUrl& url);
  void refreshNavState(int key);

  app::BrowserProxyPlatform& proxyPlatform_;
  const app::BrowserAddressParser& addressParser_;

  std::vector<BrowserTab> tabs_;
  int activeIndex_ = 0;
  int nextKey_ = 1;
  bool proxyReady_ = false;
  std::optional<QString> proxyError_;
  std::exception_ptr proxyFailure_;
  bool routeSettled_ = false;
  bool settleScheduled_ = false;

  QWebEngineProfile* profile_ = nullptr;
  // The pictures of written windows, owned by the profile.
  BrowserSnapshotStore* snapshots_ = nullptr;
  // The latest proxy change being taken, while it runs.
  QPointer<BrowserProxyChange> proxyChange_;
  BrowserAddressBar* addressBar_;
  BrowserTabsButton* tabsButton_;
  QStackedLayout* body_;
  ui::Text* errorText_;
  ui::Spinner* spinner_;
  BrowserWebArea* webArea_;
  ui::Button* back_;
  ui::Button* forward_;
  ui::Button* reload_;
  ui::Button* newTab_;
};

}  // namespace quenvex::screens
