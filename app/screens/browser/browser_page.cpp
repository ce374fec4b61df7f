#include "screens/browser/browser_page.h"

#include <QBuffer>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMetaEnum>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "l10n/l10n.h"
#include "lifecycle/app_lifecycle.h"
#include "screens/browser/browser_address_bar.h"
#include "screens/browser/browser_load_error.h"
#include "screens/browser/browser_look.h"
#include "screens/browser/browser_opened_window.h"
#include "screens/browser/browser_proxy_change.h"
#include "screens/browser/browser_proxy_messages.h"
#include "screens/browser/browser_tab_sheet.h"
#include "screens/browser/browser_web_view_config.h"
#include "screens/browser/browser_written_snapshot.h"
#include "services/browser_address_parser.h"
#include "services/browser_proxy_platform.h"
#include "services/dev_log.h"
#include "services/vpn_credential_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/overlays.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {

// The tab button: the tabs icon with an always-visible badge of the count.
class BrowserTabsButton : public QAbstractButton {
 public:
  BrowserTabsButton() {
    setObjectName(QStringLiteral("browser_tabs_button"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(48, 48);
  }
  void setCount(int count) {
    setText(QString::number(count));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(12, 12, 24, 24);
    ui::paintIcon(painter, box, browser_look::iconTabs, 24, ui::argb(browser_look::onSurfaceMuted));
    QFont font = ui::textFont(11, 500);
    painter.setFont(font);
    const double badgeWidth = qMax(16.0, QFontMetricsF(font).horizontalAdvance(text()) + 8);
    const QRectF badge(box.right() - badgeWidth / 2, box.top() - 6, badgeWidth, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::argb(browser_look::badge));
    painter.drawRoundedRect(badge, 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text());
  }
};

// The web views, all alive, only the active one shown; over them the load
// progress line and the load-error banner of the active tab.
class BrowserWebArea : public QWidget {
 public:
  BrowserWebArea() {
    setObjectName(QStringLiteral("browser_web_area"));
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("browser_error_banner"));
    banner_->setAutoFillBackground(true);
    QPalette palette = banner_->palette();
    palette.setColor(QPalette::Window, ui::argb(browser_look::errorContainer));
    banner_->setPalette(palette);
    auto* bannerLayout = new QVBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 12, 12, 12);
    bannerText_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(browser_look::onErrorContainer), .size = 14});
    bannerText_->setObjectName(QStringLiteral("browser_error_banner_text"));
    bannerText_->setMaxLines(2);
    bannerLayout->addWidget(bannerText_);
    banner_->hide();
    making_ = new QWidget(this);
    making_->setObjectName(QStringLiteral("browser_picture_making"));
    // Over the picture loading behind it.
    making_->setAutoFillBackground(true);
    QPalette makingPalette = making_->palette();
    makingPalette.setColor(QPalette::Window, Qt::white);
    making_->setPalette(makingPalette);
    auto* makingLayout = new QVBoxLayout(making_);
    makingLayout->setContentsMargins(24, 24, 24, 24);
    makingLayout->setSpacing(16);
    makingLayout->addStretch(1);
    makingLayout->addWidget(new ui::Spinner(36, 4, ui::argb(browser_look::accent)), 0, Qt::AlignCenter);
    makingText_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(browser_look::onSurfaceMuted), .size = 14});
    makingText_->setObjectName(QStringLiteral("browser_picture_making_text"));
    makingText_->setAlignment(Qt::AlignHCenter);
    makingLayout->addWidget(makingText_);
    makingLayout->addStretch(1);
    making_->hide();
  }

  void show(const std::vector<BrowserTab>& tabs, int active) {
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
      if (QWebEngineView* view = tabs[i].controller) {
        view->setParent(this);
        view->setGeometry(rect());
        view->setVisible(i == active);
      }
      // Out of sight while it loads (a big picture loads faster so); then,
      // while its tab shows, under the view before it and the overlays until
      // it has drawn.
      if (QWebEngineView* loading = tabs[i].pictureView) {
        const auto* picture = qobject_cast<const BrowserSnapshotPage*>(loading->page());
        loading->setGeometry(rect());
        loading->setVisible(i == active && picture && picture->loaded());
        loading->lower();
      }
    }
    const BrowserTab& tab = tabs[active];
    progress_ = tab.progress;
    // A written window waiting for its first picture.
    making_->setVisible(tab.pictureInMaking && !tab.controller);
    if (making_->isVisible()) makingText_->setText(l10n(this)->browserPictureInMaking());
    if (tab.errorMessage) {
      bannerText_->setText(*tab.errorMessage);
      banner_->show();
    } else {
      banner_->hide();
    }
    placeOverlays();
    update();
  }
  bool progressShown() const { return progress_ > 0.0 && progress_ < 1.0; }
  bool bannerShown() const { return !banner_->isHidden(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QWebEngineView* view : findChildren<QWebEngineView*>(Qt::FindDirectChildrenOnly)) view->setGeometry(rect());
    placeOverlays();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
  }
  // The progress line lies over the views, so a child widget draws it.
  void placeOverlays() {
    if (!line_) {
      line_ = new ProgressLine(this);
      line_->setObjectName(QStringLiteral("browser_progress"));
    }
    making_->setGeometry(rect());
    making_->raise();
    line_->fraction = progress_;
    line_->setGeometry(0, 0, width(), 3);
    line_->setVisible(progressShown());
    line_->raise();
    line_->update();
    // As tall as its message: one line for a short one, two at most.
    const int bannerWidth = qMax(24, qMin(width() - 32, 560));
    banner_->setFixedSize(bannerWidth, bannerText_->heightForWidth(bannerWidth - 24) + 24);
    banner_->move((width() - banner_->width()) / 2, 8);
    banner_->raise();
  }

 private:
  struct ProgressLine : QWidget {
    using QWidget::QWidget;
    double fraction = 0;
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.fillRect(rect(), ui::withOpacity(ui::argb(browser_look::accent), 0.24));
      painter.fillRect(QRectF(0, 0, width() * fraction, height()), ui::argb(browser_look::accent));
    }
  };
  QWidget* banner_;
  ui::Text* bannerText_;
  QWidget* making_;
  ui::Text* makingText_;
  ProgressLine* line_ = nullptr;
  double progress_ = 0;
};

namespace {

QString browserFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// An address as the log may carry it: no query, fragment or user part (a
// search's query is what the user typed), and of a data: address only its
// scheme (the rest is a page's body).
QString browserLogUrl(const QUrl& url) {
  if (url.scheme() == QStringLiteral("data")) return QStringLiteral("data:");
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString browserPortText(const std::optional<qint64>& port) {
  return port ? QString::number(*port) : QStringLiteral("null");
}

}  // namespace

BrowserPage::BrowserPage(app::BrowserProxyPlatform& proxyPlatform, const app::BrowserAddressParser& addressParser,
                         QWidget* parent)
    : QWidget(parent), proxyPlatform_(proxyPlatform), addressParser_(addressParser) {
  setObjectName(QStringLiteral("browser_page"));

  addressBar_ = new BrowserAddressBar;
  connect(addressBar_, &BrowserAddressBar::submitted, this, &BrowserPage::loadAddress);
  tabsButton_ = new BrowserTabsButton;
  connect(tabsButton_, &QAbstractButton::clicked, this,
          [this] { ui::detach(showTabs(), QString::fromLatin1(kLogger)); });
  auto* appBar = new QWidget;
  appBar->setObjectName(QStringLiteral("browser_app_bar"));
  appBar->setFixedHeight(64);
  auto* appRow = new QHBoxLayout(appBar);
  // The side gaps as spacings, which a right-to-left layout mirrors (its
  // margins it keeps as they are).
  appRow->setContentsMargins(0, 10, 0, 10);
  appRow->setSpacing(4);
  appRow->addSpacing(8);
  appRow->addWidget(addressBar_, 1);
  appRow->addWidget(tabsButton_);
  appRow->addSpacing(8);

  auto* bodyHost = new QWidget;
  body_ = new QStackedLayout(bodyHost);
  auto* errorBox = new QWidget;
  auto* errorLayout = new QVBoxLayout(errorBox);
  errorLayout->setContentsMargins(24, 24, 24, 24);
  errorText_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(browser_look::onSurface), .size = 16, .weight = 500});
  errorText_->setObjectName(QStringLiteral("browser_proxy_error"));
  errorText_->setAlignment(Qt::AlignHCenter);
  errorLayout->addStretch(1);
  errorLayout->addWidget(errorText_);
  errorLayout->addStretch(1);
  auto* spinnerBox = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinner_ = new ui::Spinner(36, 4, ui::argb(browser_look::accent));
  spinner_->setObjectName(QStringLiteral("browser_spinner"));
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  webArea_ = new BrowserWebArea;
  body_->addWidget(errorBox);
  body_->addWidget(spinnerBox);
  body_->addWidget(webArea_);

  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("browser_toolbar"));
  toolbar->setFixedHeight(56);
  auto* toolRow = new QHBoxLayout(toolbar);
  toolRow->setContentsMargins(0, 0, 0, 0);
  back_ = makeBrowserIconButton(browser_look::iconBack, QStringLiteral("browser_back"));
  forward_ = makeBrowserIconButton(browser_look::iconForward, QStringLiteral("browser_forward"));
  reload_ = makeBrowserIconButton(browser_look::iconReload, QStringLiteral("browser_reload"));
  newTab_ = makeBrowserIconButton(browser_look::iconAdd, QStringLiteral("browser_new_tab"));
  // Equal space around each button.
  for (ui::Button* button : {back_, forward_, reload_, newTab_}) {
    toolRow->addStretch(1);
    toolRow->addWidget(button);
    toolRow->addStretch(1);
  }
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (QWebEngineView* view = tabs_[activeIndex_].controller) view->back();
  });
  connect(forward_, &QAbstractButton::clicked, this, [this] {
    if (QWebEngineView* view = tabs_[activeIndex_].controller) view->forward();
  });
  connect(reload_, &QAbstractButton::clicked, this, [this] {
    const BrowserTab& tab = tabs_[activeIndex_];
    if (!tab.controller) return;
    if (tab.isLoading) {
      tab.controller->stop();
    } else {
      tab.controller->reload();
    }
  });
  connect(newTab_, &QAbstractButton::clicked, this, &BrowserPage::addTab);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(appBar);
  column->addWidget(bodyHost, 1);
  column->addWidget(toolbar);

  tabs_.push_back(makeTab());
  setAddress(tabs_[0].url);
  connect(&platform::AppLifecycle::instance(), &platform::AppLifecycle::resumed, this, &BrowserPage::didResume);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &BrowserPage::retranslate);
  retranslate();

  // A restart or a renewal may move the proxy to another port while the page
  // is open: the profile takes the change at once, not with the next page's
  // request. The platform may outlive the page: the listener holds the page
  // weakly.
  proxyPlatform_.setPointedListener([page = QPointer<BrowserPage>(this)](qint64) {
    if (page) page->takeProxyChange();
  });

  // The start decision.
  if (!proxyPlatform_.isRunning() || proxyPlatform_.needsRestart()) {
    ui::detach(startProxy(), QString::fromLatin1(kLogger));
  } else {
    proxyReady_ = true;
  }
  render();
}

BrowserPage::~BrowserPage() {
  // The views' pages, and a proxy change still running (whose waiters end
  // then), go before the profile they were made on.
  dropWebViews();
  qDeleteAll(findChildren<BrowserProxyChange*>(Qt::FindDirectChildrenOnly));
  delete profile_;
}

QUrl BrowserPage::initialUri() {
  static const QUrl uri = [] {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(app::BrowserAddressParser::kSearchHost));
    url.setPath(QStringLiteral("/"));
    return url;
  }();
  return uri;
}

QString BrowserPage::addressText() const { return addressBar_->text(); }

BrowserTab BrowserPage::makeTab() {
  BrowserTab tab;
  tab.key = nextKey_++;
  tab.initialUri = initialUri();
  tab.url = app::BrowserAddressParser::addressText(tab.initialUri);
  return tab;
}

BrowserTab* BrowserPage::tabByKey(int key) {
  for (BrowserTab& tab : tabs_) {
    if (tab.key == key) return &tab;
  }
  return nullptr;
}

bool BrowserPage::isActive(int key) const { return tabs_[activeIndex_].key == key; }

void BrowserPage::setAddress(const QString& text) { addressBar_->setText(text); }

void BrowserPage::addTab() {
  tabs_.push_back(makeTab());
  activeIndex_ = static_cast<int>(tabs_.size()) - 1;
  setAddress(tabs_.back().url);
  render();
}

void BrowserPage::selectTab(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  activeIndex_ = index;
  setAddress(tabs_[index].url);
  render();
}

void BrowserPage::removeTab(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
  QPointer<QWebEngineView> gone = tabs_[index].controller;
  QPointer<QWebEnginePage> goneOpened = tabs_[index].openedPage;
  if (tabs_.size() == 1) {
    tabs_[0] = makeTab();
    activeIndex_ = 0;
  } else {
    tabs_.erase(tabs_.begin() + index);
    if (activeIndex_ > index) {
      --activeIndex_;
    } else if (activeIndex_ >= static_cast<int>(tabs_.size())) {
      activeIndex_ = static_cast<int>(tabs_.size()) - 1;
    }
  }
  QPointer<QWebEngineView> goneLoading = tabs_[index].pictureView;
  delete gone.data();
  delete goneLoading.data();
  delete goneOpened.data();
  setAddress(tabs_[activeIndex_].url);
  render();
}

void BrowserPage::loadAddress() {
  const QUrl url = addressParser_.parse(addressBar_->text());
  setAddress(app::BrowserAddressParser::addressText(url));
  // A window a page opened may still wait for its view: its page loads.
  if (QWebEnginePage* webPage = webPageOf(tabs_[activeIndex_])) webPage->load(url);
}

QCoro::Task<void> BrowserPage::captureActiveScreenshot() {
  QWebEngineView* view = tabs_[activeIndex_].controller;
  if (!view) co_return;
  // grab() paints what the view shows now, pending updates included.
  const QImage shot = view->grab().toImage();
  if (shot.isNull()) co_return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!shot.save(&buffer, "JPEG", 40)) co_return;
  tabs_[activeIndex_].thumbnail = bytes;
}

QCoro::Task<void> BrowserPage::showTabs() {
  if (!ui::isTopRoute(this)) co_return;
  ui::Mounted alive(this);
  co_await captureActiveScreenshot();
  if (!alive || !ui::isTopRoute(this)) co_return;
  auto* sheet = new BrowserTabSheet(BrowserTabSheet::Source{
      .tabs = [this]() -> const std::vector<BrowserTab>& { return tabs_; },
      .activeIndex = [this] { return activeIndex_; },
      .closeTab = [this](int index) { removeTab(index); },
      .selectTab = [this](int index) { selectTab(index); },
      .newTab = [this] { addTab(); },
  });
  co_await ui::showSheet(this, sheet);
}

// ---- The proxy gate ----

QCoro::Task<void> BrowserPage::startProxy() {
  ui::Mounted alive(this);
  try {
    co_await proxyPlatform_.start();
  } catch (...) {
    if (alive) failProxy(std::current_exception());
    co_return;
  }
  if (!alive) co_return;
  proxyReady_ = true;
  render();
}

void BrowserPage::didResume() { ui::detach(recoverProxyAfterResume(), QString::fromLatin1(kLogger)); }

QCoro::Task<void> BrowserPage::recoverProxyAfterResume() {
  if (!proxyReady_ || proxyError_) co_return;
  ui::Mounted alive(this);
  try {
    co_await proxyPlatform_.recoverAfterResume();
  } catch (const std::exception& error) {
    const bool expected = dynamic_cast<const app::BrowserProxyException*>(&error) ||
                          dynamic_cast<const app::VpnCredentialException*>(&error);
    if (!expected) {
      app::devLog(QString::fromLatin1(kLogger),
                  QStringLiteral("[browser_proxy] resume recovery failed: ") + QString::fromUtf8(error.what()),
                  app::LogLevel::Error);
    }
    if (alive) failProxy(std::current_exception());
    co_return;
  } catch (...) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[browser_proxy] resume recovery failed: unknown error"),
                app::LogLevel::Error);
    if (alive) failProxy(std::current_exception());
    co_return;
  }
  if (!alive) co_return;
  // The restart pointed the process at the proxy anew, maybe on another
  // port, and sent the request that makes the profile take it: the reload
  // waits for it, or it would be the request that still goes the old way.
  if (proxyChange_) {
    co_await proxyChange_->taken();
    if (!alive) co_return;
  }
  proxyReady_ = true;
  proxyError_.reset();
  tabs_[activeIndex_].errorMessage.reset();
  render();
  if (QWebEngineView* view = tabs_[activeIndex_].controller) view->reload();
}

void BrowserPage::takeProxyChange() {
  // Before the first web view the profile does not exist yet; it will start
  // with the proxy of its making.
  if (profile_) proxyChange_ = new BrowserProxyChange(profile_, this);
}

void BrowserPage::failProxy(const std::exception_ptr& failure) {
  proxyFailure_ = failure;
  proxyError_ = browserProxyErrorMessage(failure, *l10n(this));
  render();
}

void BrowserPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Pages of this navigator arrive without a transition: the page is settled
  // once it has been on screen for one turn of the event loop.
  if (routeSettled_ || settleScheduled_) return;
  settleScheduled_ = true;
  QTimer::singleShot(0, this, &BrowserPage::settleRoute);
}

void BrowserPage::settleRoute() {
  if (routeSettled_) return;
  routeSettled_ = true;
  render();
}

// ---- Drawing the state ----

void BrowserPage::render() {
  tabsButton_->setCount(static_cast<int>(tabs_.size()));
  if (proxyError_) {
    dropWebViews();
    errorText_->setText(*proxyError_);
    body_->setCurrentIndex(0);
  } else if (!proxyReady_ || !routeSettled_) {
    body_->setCurrentIndex(1);
  } else {
    ensureWebViews();
    body_->setCurrentIndex(2);
    webArea_->show(tabs_, activeIndex_);
  }
  renderToolbar();
}

void BrowserPage::renderToolbar() {
  const BrowserTab& tab = tabs_[activeIndex_];
  back_->setEnabled(tab.canGoBack);
  forward_->setEnabled(tab.canGoForward);
  reload_->setIcon(tab.isLoading ? browser_look::iconClose : browser_look::iconReload);
  const auto texts = l10n(this);
  reload_->setToolTip(tab.isLoading ? texts->browserStop() : texts->browserReload());
}

void BrowserPage::retranslate() {
  const auto texts = l10n(this);
  addressBar_->retranslate();
  tabsButton_->setToolTip(texts->browserTabs());
  back_->setToolTip(texts->browserBack());
  forward_->setToolTip(texts->browserForward());
  newTab_->setToolTip(texts->browserNewTab());
  // The messages follow the language, as the rest of the page does.
  if (proxyFailure_) {
    proxyError_ = browserProxyErrorMessage(proxyFailure_, *texts);
    errorText_->setText(*proxyError_);
  }
  for (BrowserTab& tab : tabs_) {
    if (tab.dataPageRefused) tab.errorMessage = texts->browserDataPageRefused();
  }
  render();
}

void BrowserPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void BrowserPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::argb(browser_look::surface));
}

void BrowserPage::ensureWebViews() {
  for (BrowserTab& tab : tabs_) {
    if (tab.controller || tab.openedPage) continue;
    // Made only now, with the proxy set: a new profile's network starts with
    // the process's proxy of that moment.
    if (!profile_) {
      profile_ = makeBrowserProfile(nullptr);
      snapshots_ = new BrowserSnapshotStore(profile_);
    }
    QWebEngineView* view = makeWebView(tab.key, makeWebPage(tab.key));
    tab.controller = view;
    view->load(tab.initialUri);
  }
}

QWebEnginePage* BrowserPage::makeWebPage(int key) {
  BrowserWebPage* page = makeBrowserWebPage(
      profile_, [this](QWebEnginePage::WebWindowType type) { return openWindowTab(type); }, this);
  attachHandlers(key, page);
  // Said by a tab that shows nothing else (a window opened for the data:
  // page); one that shows a page or a picture, or is making one, keeps
  // showing it. Queued: not inside the engine's own call.
  connect(
      page, &BrowserWebPage::dataPageRefused, this,
      [this, key] {
        if (const BrowserTab* tab = tabByKey(key); tab && !tab->controller && !tab->pictureInMaking) {
          onDataPageRefused(key);
        }
      },
      Qt::QueuedConnection);
  return page;
}

QWebEngineView* BrowserPage::makeWebView(int key, QWebEnginePage* page) {
  QWebEngineView* view = makeBrowserWebView(page, webArea_);
  view->setObjectName(QStringLiteral("browser_web_view_%1").arg(key));
  return view;
}

// There is one window: what a page would open in another opens in a new tab,
// in front unless the page asked for one behind. The tab starts with no
// address; the engine's navigation gives it one.
QWebEnginePage* BrowserPage::openWindowTab(QWebEnginePage::WebWindowType type) {
  if (!profile_ || proxyError_) return nullptr;
  BrowserTab tab = makeTab();
  tab.initialUri = QUrl();
  tab.url.clear();
  tab.openedByPage = true;
  // The engine fills the page after this returns, and it gets its view only
  // once it shows a document of its own; until then the view may show a
  // picture of what was written into it (BrowserOpenedWindow).
  tab.openedPage = makeWebPage(tab.key);
  new BrowserOpenedWindow(tab.openedPage,
                          {.page = [this, key = tab.key] { showOpenedPage(key); },
                           .making = [this, key = tab.key] { showPictureInMaking(key); },
                           .picture = [this, key = tab.key](const QString& html) { showWrittenPicture(key, html); }});
  QWebEnginePage* opened = tab.openedPage;
  tabs_.push_back(std::move(tab));
  if (type != QWebEnginePage::WebBrowserBackgroundTab) {
    activeIndex_ = static_cast<int>(tabs_.size()) - 1;
    setAddress(tabs_.back().url);
  }
  render();
  return opened;
}

// The engine tells of a refused data: page on the console alone, where a
// page's script may write the same words: a tab that comes to show something
// (a picture, or the page itself) does not say a data: page was refused.
void BrowserPage::dropDataPageRefusal(BrowserTab& tab) {
  if (!tab.dataPageRefused) return;
  tab.dataPageRefused = false;
  tab.errorMessage.reset();
}

void BrowserPage::showPictureInMaking(int key) {
  BrowserTab* tab = tabByKey(key);
  if (!tab || !tab->openedPage) return;
  tab->pictureInMaking = true;
  dropDataPageRefusal(*tab);
  if (isActive(key)) render();
}

void BrowserPage::showOpenedPage(int key) {
  BrowserTab* tab = tabByKey(key);
  if (!tab || !tab->openedPage) return;
  tab->pictureInMaking = false;
  dropDataPageRefusal(*tab);
  // The picture of what was written, if any, goes with its view.
  delete tab->pictureView.data();
  delete tab->controller.data();
  tab->controller = makeWebView(key, tab->openedPage);
  tab->openedPage = nullptr;
  if (isActive(key)) render();
}

// The written document stays the tab's page (title, loads, navigation, the
// address bar's loads); the view shows its picture. Whose document it was
// the address bar does not say: about:blank. A big picture takes seconds to
// load: it does so in a view of the tab's size, out of sight, and shows once
// loaded and drawn (a later one replaces one still on its way); until then
// the tab shows the picture before, or says one is being made.
void BrowserPage::showWrittenPicture(int key, const QString& html) {
  BrowserTab* tab = tabByKey(key);
  if (!tab || !tab->openedPage || !snapshots_) return;
  auto* picture = new BrowserSnapshotPage(
      profile_, *snapshots_, html,
      [this, key](const QUrl& url) {
        if (BrowserTab* written = tabByKey(key); written && written->openedPage) written->openedPage->load(url);
      },
      [this](QWebEnginePage::WebWindowType type) { return openWindowTab(type); });
  delete tab->pictureView.data();
  QWebEngineView* view = makeWebView(key, picture);
  view->hide();
  tab->pictureView = view;
  connect(picture, &QWebEnginePage::loadFinished, this, [this, key] {
    if (isActive(key)) render();
  });
  connect(picture, &BrowserSnapshotPage::drawn, this,
          [this, key, view = QPointer<QWebEngineView>(view)] { showDrawnPicture(key, view); });
  if (isActive(key)) render();
}

void BrowserPage::showDrawnPicture(int key, QWebEngineView* view) {
  BrowserTab* tab = tabByKey(key);
  if (!tab || !view || tab->pictureView != view || !tab->openedPage) return;
  tab->pictureInMaking = false;
  dropDataPageRefusal(*tab);
  delete tab->controller.data();
  tab->controller = view;
  tab->pictureView = nullptr;
  tab->url = QStringLiteral("about:blank");
  if (isActive(key)) {
    setAddress(tab->url);
    render();
  }
}

QWebEnginePage* BrowserPage::webPageOf(const BrowserTab& tab) {
  return tab.openedPage ? tab.openedPage.data() : tab.controller ? tab.controller->page() : nullptr;
}

void BrowserPage::dropWebViews() {
  for (BrowserTab& tab : tabs_) {
    delete tab.controller.data();
    tab.controller = nullptr;
    delete tab.openedPage.data();
    tab.openedPage = nullptr;
    delete tab.pictureView.data();
  }
}

// A script may close only a tab a page opened, as a browser lets it close only
// the windows scripts opened. The engine asks for those, and for any window
// with a single page in its history: such a tab the user opened stays.
// Closing the last tab leaves a fresh one.
void BrowserPage::onCloseRequested(int key) {
  if (const BrowserTab* tab = tabByKey(key); tab && tab->openedByPage) removeTab(static_cast<int>(tab - tabs_.data()));
}

// ---- Events of the web views ----

void BrowserPage::attachHandlers(int key, QWebEnginePage* page) {
  connect(page, &QWebEnginePage::loadingChanged, this, [this, key, page](const QWebEngineLoadingInfo& info) {
    if (isRefusedDataPage(info, page->history()->currentItem().url())) {
      onDataPageRefused(key);
      return;
    }
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        onLoadStart(key, info.url());
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
      case QWebEngineLoadingInfo::LoadStoppedStatus:
        ui::detach(onLoadStop(key, info.url()), QString::fromLatin1(kLogger));
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        onLoadError(key, info);
        break;
    }
  });
  connect(page, &QWebEnginePage::loadProgress, this, [this, key](int percent) {
    BrowserTab* tab = tabByKey(key);
    if (!tab) return;
    tab->progress = percent / 100.0;
    if (isActive(key)) render();
  });
  connect(page, &QWebEnginePage::titleChanged, this, [this, key](const QString& title) {
    if (BrowserTab* tab = tabByKey(key); tab && !title.isNull()) tab->title = title;
  });
  connect(page, &QWebEnginePage::urlChanged, this, [this, key](const QUrl& url) { onVisitedHistory(key, url); });
  // Queued: the tab's page goes with the tab, not inside its own signal.
  connect(page, &QWebEnginePage::windowCloseRequested, this, [this, key] { onCloseRequested(key); },
          Qt::QueuedConnection);
}

// A picture's address reaches a tab's page only to be refused (a server's
// redirect, a page's link, the history): the tab shows no page, and the bar
// reads no address, as for a refused data: page, never text a server chose
// after the pictures' scheme. A picture's own tab reads about:blank.
QString BrowserPage::barText(const QUrl& url) {
  return isBrowserSnapshotAddress(url) ? QString() : app::BrowserAddressParser::addressText(url);
}

void BrowserPage::onLoadStart(int key, const QUrl& url) {
  app::devLog(QString::fromLatin1(kLogger),
              QStringLiteral("[browser] onLoadStart url=") + browserLogUrl(url) + QStringLiteral(" proxyReady=") +
                  browserFlag(proxyReady_) + QStringLiteral(" port=") + browserPortText(proxyPlatform_.port()) +
                  QStringLiteral(" running=") + browserFlag(proxyPlatform_.isRunning()));
  BrowserTab* tab = tabByKey(key);
  if (!tab) return;
  tab->isLoading = true;
  tab->errorMessage.reset();
  tab->dataPageRefused = false;
  if (!url.isEmpty()) {
    tab->url = barText(url);
    if (isActive(key)) setAddress(tab->url);
  }
  if (isActive(key)) render();
}

QCoro::Task<void> BrowserPage::onLoadStop(int key, QUrl url) {
  BrowserTab* tab = tabByKey(key);
  QWebEnginePage* webPage = tab ? webPageOf(*tab) : nullptr;
  if (!webPage) co_return;
  const QString title = webPage->title();
  tab->isLoading = false;
  if (!title.isNull()) tab->title = title;
  if (!url.isEmpty()) {
    tab->url = barText(url);
    if (isActive(key)) setAddress(tab->url);
  }
  refreshNavState(key);
}

void BrowserPage::onLoadError(int key, const QWebEngineLoadingInfo& info) {
  if (isServerAnswer(info)) {
    // The server's own page is on screen: a finished load, no banner.
    ui::detach(onLoadStop(key, info.url()), QString::fromLatin1(kLogger));
    return;
  }
  const QString type = QString::fromLatin1(QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>().valueToKey(
                           info.errorDomain())) +
                       QLatin1Char(':') + QString::number(info.errorCode());
  const QString description = plainLoadErrorText(info.errorString());
  app::devLog(QString::fromLatin1(kLogger),
              QStringLiteral("[browser] onReceivedError url=") + browserLogUrl(info.url()) + QStringLiteral(" type=") +
                  type + QStringLiteral(" description=\"") + description + QStringLiteral("\" proxyPort=") +
                  browserPortText(proxyPlatform_.port()) + QStringLiteral(" proxyRunning=") +
                  browserFlag(proxyPlatform_.isRunning()));
  BrowserTab* tab = tabByKey(key);
  if (!tab) return;
  tab->isLoading = false;
  // A failure the engine gives no words for gets no banner: an empty one
  // would say nothing.
  if (!description.isEmpty()) tab->errorMessage = description;
  refreshNavState(key);
}

void BrowserPage::onDataPageRefused(int key) {
  BrowserTab* tab = tabByKey(key);
  if (!tab) return;
  tab->isLoading = false;
  tab->dataPageRefused = true;
  tab->errorMessage = l10n(this)->browserDataPageRefused();
  // The bar reads the page the tab still shows, never the refused data:
  // address (page content, and text that can pose as another address).
  const QWebEnginePage* webPage = webPageOf(*tab);
  const QUrl shown = webPage ? webPage->history()->currentItem().url() : QUrl();
  tab->url = shown.isEmpty() || shown.scheme() == QStringLiteral("data") ? QString() : barText(shown);
  if (isActive(key)) setAddress(tab->url);
  refreshNavState(key);
  if (isActive(key)) render();
}

void BrowserPage::onVisitedHistory(int key, const QUrl& url) {
  BrowserTab* tab = tabByKey(key);
  if (!tab || url.isEmpty()) return;
  tab->url = barText(url);
  if (isActive(key)) setAddress(tab->url);
  refreshNavState(key);
}

void BrowserPage::refreshNavState(int key) {
  BrowserTab* tab = tabByKey(key);
  QWebEnginePage* webPage = tab ? webPageOf(*tab) : nullptr;
  if (!webPage) return;
  tab->canGoBack = webPage->history()->canGoBack();
  tab->canGoForward = webPage->history()->canGoForward();
  if (isActive(key)) render();
}

}  // namespace quenvex::screens
