// The browser through tinyproxy to nginx, in a real Qt WebEngine: every
// request passes the proxy, addresses and searches load what they should,
// tabs keep their pages, the sheet shows thumbnails, a resume reloads the
// active tab; the server's error pages show as pages, a failed load shows a
// plain one-line banner; what a page opens in a new window opens in a new
// tab, shows what a script wrote into it (a still picture under no site's
// origin, its scripts run once) and may close itself; a refused data: page
// says so; a proxy that moves to another port takes the very next load.
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "application_proxy_adapter.h"
#include "browser_test_support.h"
#include "l10n/l10n.h"
#include "screens/browser/browser_address_bar.h"
#include "ui/detach.h"
#include "screen_fixture.h"
#include "screens/browser/browser_page.h"
#include "screens/browser/browser_proxy_change.h"
#include "screens/browser/browser_tab_sheet.h"
#include "services/browser_address_parser.h"
#include "services/browser_proxy_platform.h"
#include "services/clock.h"
#include "ui/text.h"

namespace quenvex::screens::test {
namespace {

using engine::MethodSuccess;
// A last guard on a load or a script: a loaded machine's web engine can
// take tens of seconds.
constexpr int kLoadWaitMs = 60000;

// The addresses a profile's requests go to, as the engine is about to send them.
class RequestLog : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override { urls.push_back(info.requestUrl()); }
  std::vector<QUrl> urls;
};

// Whether `view` shows Page B's background (not a blank view).
bool pageBDrawn(QWebEngineView* view) {
  const QImage drawn = view->grab().toImage();
  return !drawn.isNull() && qAbs(drawn.pixelColor(drawn.width() / 2, drawn.height() - 10).blue() - 0xE0) < 12;
}

// The requests tinyproxy got that were not asking it for another host: a
// path alone in place of a whole address.
int requestsToTheProxyItself() {
  static const QRegularExpression pathOnly(QStringLiteral(R"(Request \(file descriptor \d+\): [A-Z]+ /)"));
  return static_cast<int>(browserProxyLog().count(pathOnly));
}

class BrowserEndToEndTest : public ScreenTest {
 protected:
  void TearDown() override {
    // A test that stopped the proxy leaves it running for the next.
    if (browserProxyPort() == 0) {
      EXPECT_TRUE(browserProxyFixture("restart"));
    }
    ScreenTest::TearDown();
  }
  // A page whose proxy platform the host answers with tinyproxy's port, up
  // and showing its first tab.
  BrowserPage* openThroughTheProxy() {
    host.answer(app::kVpnChannel, "browserProxyStart", MethodSuccess{browserProxyPort()});
    host.answer(app::kVpnChannel, "browserProxyStop", MethodSuccess{});
    adapter = std::make_shared<ApplicationProxyAdapter>();
    platform = std::make_unique<app::BrowserProxyPlatform>(
        [](bool) -> QCoro::Task<app::BrowserProxyCredential> {
          co_return app::BrowserProxyCredential{QString(32, u'a'), app::Clock::current().now().addSecs(3600), 0};
        },
        adapter);
    auto* page = new BrowserPage(*platform, parser);
    open(page);
    EXPECT_TRUE(browserWaitFor([&] { return page->proxyReady() && page->routeSettled(); }, kLoadWaitMs));
    return page;
  }
  // The start page's load over, however it ended (the search engine is out
  // of reach here, or not).
  void waitStartPage(BrowserPage* page) {
    const BrowserTab& tab = page->tabs()[0];
    ASSERT_TRUE(browserWaitFor([&] { return !tab.isLoading && (tab.errorMessage || !tab.title.isEmpty()); }, kLoadWaitMs));
  }
  void waitLoaded(BrowserPage* page, int tab = 0) {
    ASSERT_TRUE(browserWaitFor([&] { return !page->tabs()[tab].isLoading; }, kLoadWaitMs));
  }
  QWidget* banner() { return find(QStringLiteral("browser_error_banner")); }

  std::shared_ptr<ApplicationProxyAdapter> adapter;
  std::unique_ptr<app::BrowserProxyPlatform> platform;
  app::BrowserAddressParser parser;
  void shots(const char* name) {
    saveBrowserShots(window, [this](const QString& language) { setLanguage(language); pump(); }, name);
  }
  void type(BrowserPage* page, const QString& text) {
    page->addressBar()->input()->setText(text);
    QTest::keyClick(page->addressBar()->input(), Qt::Key_Return);
  }
  // Opens one of the test pages at `path` in the first tab, by the address
  // bar, and waits until it has loaded with its `title`.
  void openTestPage(BrowserPage* page, const QString& path, const QString& title) {
    type(page, browserPages() + path);
    BROWSER_WAIT_EQ(page->tabs()[0].title, title, kLoadWaitMs);
    waitLoaded(page);
  }
  // Opens the test page at `path` and clicks it until the window it opens
  // shows in a second tab.
  void openWindowFrom(BrowserPage* page, const QString& path, const QString& title) {
    ASSERT_NO_FATAL_FAILURE(openTestPage(page, path, title));
    clickUntilANewTab(page, 0);
    ASSERT_EQ(page->tabs().size(), 2u);
  }
  void press(const char* key) { QTest::mouseClick(find<QAbstractButton>(QString::fromLatin1(key)), Qt::LeftButton); }
  // Clicks the page of tab `from` until a tab more shows. A click lands only
  // once the page has drawn a frame: click again until the page has heard
  // one (the link or button is the whole page), then wait for the tab.
  static void clickUntilANewTab(BrowserPage* page, int from, Qt::MouseButton button = Qt::LeftButton) {
    const std::size_t before = page->tabs().size();
    // Noted in the application's own script world, out of the page's sight,
    // under a name of this call's (that world may outlive a document).
    const QString name = QStringLiteral("heard") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_EQ(inShown(page->tabs()[from], QStringLiteral("['click', 'auxclick'].forEach(function (type) {"
                                                         " document.addEventListener(type, function () {"
                                                         " window.%1 = true; }, true); }); 'listening'")
                                              .arg(name)),
              QStringLiteral("listening"));
    auto heard = [&] {
      return inShown(page->tabs()[from], QStringLiteral("String(window.%1 === true)").arg(name)) == u"true";
    };
    for (int click = 0; click < 10 && page->tabs().size() == before && !heard(); ++click) {
      QWidget* surface = page->tabs()[from].controller->focusProxy();
      ASSERT_NE(surface, nullptr);
      QTest::mouseClick(surface, button, {}, surface->rect().center());
      browserWaitFor([&] { return page->tabs().size() > before; }, 1000);
    }
    browserWaitFor([&] { return page->tabs().size() > before; }, kLoadWaitMs);
  }
  // Clicks the page of tab `at` until its title is `title` (or, with
  // `orGone`, the tab is gone); then lets the engine's answers to the click
  // arrive: one more round trip to the page, and the queued events.
  static void clickUntilRetitled(BrowserPage* page, int at, const QString& title, bool orGone = false) {
    const int key = page->tabs()[at].key;
    auto tab = [&]() -> const BrowserTab* {
      for (const BrowserTab& candidate : page->tabs()) {
        if (candidate.key == key) return &candidate;
      }
      return nullptr;
    };
    auto done = [&] { return tab() ? tab()->title == title : orGone; };
    for (int click = 0; click < 10 && !done(); ++click) {
      QWidget* surface = tab()->controller->focusProxy();
      ASSERT_NE(surface, nullptr);
      QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
      browserWaitFor(done, 1000);
    }
    ASSERT_TRUE(done());
    if (!tab()) return;
    bool answered = false;
    tab()->controller->page()->runJavaScript(QStringLiteral("1"), [&answered](const QVariant&) { answered = true; });
    ASSERT_TRUE(browserWaitFor([&] { return answered; }, kLoadWaitMs));
    QCoreApplication::processEvents();
  }
  // What `script` gives in the page a tab shows (in the application's own
  // script world, which runs also where the page's scripts are off). Empty
  // when the page goes first (a later picture replaces a written window's).
  static QString inShown(const BrowserTab& tab, const QString& script) {
    return askShown(tab, [&](QWebEnginePage& page, const std::function<void(const QString&)>& reply) {
      page.runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [reply](const QVariant& value) { reply(value.toString()); });
    });
  }
  // The text the page of a tab shows; empty when the page goes first.
  static QString shownText(const BrowserTab& tab) {
    return askShown(tab, [](QWebEnginePage& page, const std::function<void(const QString&)>& reply) {
      page.toPlainText(reply);
    });
  }
  // The reply to what `ask` asks of the page a tab shows. The reply is kept
  // apart from this frame: it may come after the wait gave up.
  template <typename Ask>
  static QString askShown(const BrowserTab& tab, Ask ask) {
    auto answer = std::make_shared<std::optional<QString>>();
    QPointer<QWebEnginePage> shown = tab.controller->page();
    ask(*shown, [answer](const QString& value) { *answer = value; });
    browserWaitFor([&] { return answer->has_value() || !shown; }, kLoadWaitMs);
    return answer->value_or(QString());
  }
};

TEST_F(BrowserEndToEndTest, BrowsesThroughTheProxy) {
  const int proxyPort = browserProxyPort();
  ASSERT_GT(proxyPort, 0);
  const QString pages = browserPages();
  BrowserPage* page = openThroughTheProxy();
  ASSERT_EQ(page->findChildren<QWebEngineView*>().size(), 1);

  // The start page goes to the proxy, which lets through the test pages only
  // (testbed/browser/tinyproxy_fixture.py): a failed load, its banner and its log line.
  BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);
  shots("browser_load_error");
  BROWSER_WAIT_UNTIL(browserProxyLog().contains(QStringLiteral("CONNECT www.google.com:443")), kLoadWaitMs);
  EXPECT_TRUE(find(QStringLiteral("browser_error_banner"))->isVisible());
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [proxyPort](const QString& line) {
    return line.startsWith(QStringLiteral("BrowserPage [browser] onReceivedError url=https://www.google.com/ type=")) &&
           line.endsWith(QStringLiteral(" proxyPort=%1 proxyRunning=true").arg(proxyPort));
  }));
  EXPECT_TRUE(logs.contains(QStringLiteral("BrowserPage [browser] onLoadStart url=https://www.google.com/ proxyReady=true port=%1 running=true")
                                .arg(proxyPort)));

  // A typed address loads through the proxy; a link, back and forward.
  type(page, pages + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
  EXPECT_FALSE(find(QStringLiteral("browser_error_banner"))->isVisible());
  BROWSER_WAIT_UNTIL(browserProxyLog().contains(QStringLiteral("GET ") + pages + QStringLiteral("/a.html")),
                     kLoadWaitMs);
  QWebEngineView* first = page->tabs()[0].controller;
  first->load(QUrl(pages + QStringLiteral("/b.html")));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page B"), kLoadWaitMs);
  EXPECT_EQ(page->addressText(), pages + QStringLiteral("/b.html"));
  BROWSER_WAIT_UNTIL(find<QAbstractButton>(QStringLiteral("browser_back"))->isEnabled(), kLoadWaitMs);
  press("browser_back");
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(page->tabs()[0].canGoForward, kLoadWaitMs);
  shots("browser_page_loaded");
  press("browser_forward");
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page B"), kLoadWaitMs);

  // A search goes to the search engine, through the proxy.
  type(page, QStringLiteral("quenvex test"));
  EXPECT_EQ(page->addressText(), QStringLiteral("https://www.google.com/search?q=quenvex%20test"));
  BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);

  // A second tab; the first keeps its page (its history too).
  type(page, pages + QStringLiteral("/b.html"));
  BROWSER_WAIT_UNTIL(first->url() == QUrl(pages + QStringLiteral("/b.html")) && !page->tabs()[0].isLoading, kLoadWaitMs);
  press("browser_new_tab");
  ASSERT_EQ(page->tabs().size(), 2u);
  EXPECT_EQ(page->addressText(), BrowserPage::initialUri().toString());
  EXPECT_FALSE(first->isVisible());
  type(page, pages + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[1].title, QStringLiteral("Page A"), kLoadWaitMs);
  page->selectTab(0);
  EXPECT_EQ(page->addressText(), pages + QStringLiteral("/b.html"));
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->url().toString(), pages + QStringLiteral("/b.html"));

  // The sheet: a row per tab, the visible one with its screenshot (once the
  // view shown again has drawn Page B's background).
  BROWSER_WAIT_UNTIL(pageBDrawn(first), kLoadWaitMs);
  ui::detach(page->showTabs());
  BROWSER_WAIT_UNTIL(find(QStringLiteral("browser_tab_sheet")) != nullptr, kLoadWaitMs);
  advance(std::chrono::milliseconds(400));
  shots("browser_tab_sheet");
  auto* sheet = find<BrowserTabSheet>(QStringLiteral("browser_tab_sheet"));
  EXPECT_EQ(sheet->rowCount(), 2);
  auto thumbnails = sheet->findChildren<BrowserTabThumbnail*>();
  ASSERT_EQ(thumbnails.size(), 2);
  EXPECT_TRUE(thumbnails[0]->hasPicture());
  EXPECT_FALSE(thumbnails[1]->hasPicture());
  QImage shot;
  ASSERT_TRUE(shot.loadFromData(page->tabs()[0].thumbnail, "JPEG"));
  EXPECT_EQ(shot.size(), first->size());
  // Page B's background, not a blank view.
  EXPECT_LT(qAbs(shot.pixelColor(shot.width() / 2, shot.height() - 10).blue() - 0xE0), 12);
  // Choosing the second row closes the sheet and shows that tab.
  QTest::mouseClick(find(QStringLiteral("browser_tab_row_1")), Qt::LeftButton, {}, QPoint(150, 20));
  BROWSER_WAIT_EQ(page->activeIndex(), 1, kLoadWaitMs);
  advance(std::chrono::milliseconds(400));
  BROWSER_WAIT_UNTIL(navigator->top() == page, kLoadWaitMs);

  // A slow load: reload turns to stop while it runs.
  type(page, pages + QStringLiteral("/slow.html"));
  BROWSER_WAIT_UNTIL(page->tabs()[1].isLoading, kLoadWaitMs);
  shots("browser_loading");
  EXPECT_EQ(find(QStringLiteral("browser_reload"))->toolTip(), l10n(page)->browserStop());
  press("browser_reload");
  BROWSER_WAIT_UNTIL(!page->tabs()[1].isLoading, kLoadWaitMs);
  EXPECT_EQ(find(QStringLiteral("browser_reload"))->toolTip(), l10n(page)->browserReload());

  // Back in the foreground: the proxy is started again and only the active tab reloads.
  page->selectTab(0);
  const int startsBefore = static_cast<int>(host.callsOf("browserProxyStart").size());
  const int bLoads = static_cast<int>(browserProxyLog().count(QStringLiteral("/b.html")));
  page->didResume();
  BROWSER_WAIT_EQ(static_cast<int>(host.callsOf("browserProxyStart").size()), startsBefore + 1, kLoadWaitMs);
  BROWSER_WAIT_UNTIL(browserProxyLog().count(QStringLiteral("/b.html")) > bLoads, kLoadWaitMs);
  EXPECT_FALSE(page->proxyError().has_value());
}

// An HTTP answer is the server's page, whatever its status: no banner. A load
// that gets no page shows the banner, in plain text, one line tall for a
// one-line message.
TEST_F(BrowserEndToEndTest, ServerPagesShowWithoutABannerAndFailedLoadsInPlainText) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const QString refused = QStringLiteral("0.0.0.0:") + browserWebFile("refused.port");
  struct Case {
    QString address;
    QString title;  // of the page shown; empty: a failed load with a banner
  };
  const Case cases[] = {
      {browserPages() + QStringLiteral("/missing.html"), QStringLiteral("404 Not Found")},
      {browserPages() + QStringLiteral("/broken.html"), QStringLiteral("Broken")},
      // The proxy reaches the closed port and answers with its own page.
      {QStringLiteral("http://") + refused + QStringLiteral("/"), QStringLiteral("500 Unable to connect")},
      // Through CONNECT there is no page: the load fails.
      {QStringLiteral("https://") + refused + QStringLiteral("/"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    type(page, c.address);
    BROWSER_WAIT_UNTIL(page->tabs()[0].isLoading || page->tabs()[0].errorMessage, kLoadWaitMs);
    waitLoaded(page);
    if (!c.title.isEmpty()) {
      BROWSER_WAIT_EQ(page->tabs()[0].title, c.title, kLoadWaitMs);
      EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
      EXPECT_FALSE(banner()->isVisible());
      continue;
    }
    BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);
    pump();
    const QString message = *page->tabs()[0].errorMessage;
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains(u'<') || message.contains(u'>')) << message.toStdString();
    EXPECT_TRUE(banner()->isVisible());
    auto* text = find<ui::Text>(QStringLiteral("browser_error_banner_text"));
    ASSERT_EQ(text->shownText(), message);
    // One line tall: the height of the text laid out on one endless line.
    EXPECT_EQ(text->height(), text->heightForWidth(100000));
    EXPECT_EQ(banner()->height(), text->height() + 24);
    shots("browser_load_error_banner");
  }
  EXPECT_TRUE(browserProxyLog().contains(QStringLiteral("GET http://") + refused + QStringLiteral("/ ")));
  EXPECT_TRUE(browserProxyLog().contains(QStringLiteral("CONNECT ") + refused + QStringLiteral(" ")));
}

// What a page would open in a new window after a click (a link, window.open,
// a form) opens in a new tab in front (behind for a link's middle click),
// navigated by the engine itself: a
// form's post arrives as a post with its body, the page that asked stays in
// its tab, and the engine's own refusals hold (a data: page as the whole
// page, a window a script opens without a click).
TEST_F(BrowserEndToEndTest, NewWindowsOpenInNewTabsNavigatedByTheEngine) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  struct Case {
    const char* from;
    const char* fromTitle;
    const char* to;  // the new tab's title; empty: it shows nothing
    Qt::MouseButton button = Qt::LeftButton;
  };
  const Case cases[] = {
      {"/blank.html", "Blank", "Page B"},
      {"/blank.html", "Blank", "Page B", Qt::MiddleButton},
      {"/opener.html", "Opener", "Page A"},
      {"/post-blank.html", "Post form", "POST note=kept-body"},
      {"/data-blank.html", "Data link", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    page->selectTab(0);
    ASSERT_NO_FATAL_FAILURE(openTestPage(page, QString::fromLatin1(c.from), QString::fromLatin1(c.fromTitle)));
    clickUntilANewTab(page, 0, c.button);
    ASSERT_GE(page->tabs().size(), 2u);
    EXPECT_EQ(page->activeIndex(), c.button == Qt::MiddleButton ? 0 : static_cast<int>(page->tabs().size()) - 1);
    const BrowserTab& opened = page->tabs()[1];
    if (c.to[0] != '\0') {
      BROWSER_WAIT_EQ(opened.title, QString::fromLatin1(c.to), kLoadWaitMs);
      waitLoaded(page, 1);
      EXPECT_EQ(page->addressText(), page->tabs()[page->activeIndex()].url);
    } else {
      // The engine starts the tab's load of the data: page and stops it
      // there: nothing is shown, under no address (the tab's first
      // document stays, without a view).
      BROWSER_WAIT_UNTIL(opened.dataPageRefused && !opened.isLoading, kLoadWaitMs);
      EXPECT_EQ(opened.url, QString());
      EXPECT_EQ(opened.controller, nullptr);
      for (const BrowserTab& tab : page->tabs()) EXPECT_NE(tab.title, QStringLiteral("Data"));
    }
    EXPECT_EQ(page->tabs()[0].title, QString::fromLatin1(c.fromTitle));
    while (page->tabs().size() > 1) page->removeTab(static_cast<int>(page->tabs().size()) - 1);
  }
  EXPECT_TRUE(browserProxyLog().contains(QStringLiteral("POST ") + browserPages() + QStringLiteral("/posted ")));

  type(page, browserPages() + QStringLiteral("/popup.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("refused"), kLoadWaitMs);
  EXPECT_TRUE(page->addressText().endsWith(QStringLiteral("/popup.html")));
  EXPECT_EQ(page->tabs().size(), 1u);
}

// A script that opens an empty window after a click and writes a page into
// it (a print preview, a report): the new tab shows what it wrote, and the
// program lives on. An empty window left empty can be sent elsewhere.
TEST_F(BrowserEndToEndTest, AWindowAScriptWritesIntoShowsWhatItWrote) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  for (const char* writer : {"/writer.html", "/writer-blank.html", "/writer-later.html"}) {
    SCOPED_TRACE(writer);
    page->selectTab(0);
    ASSERT_NO_FATAL_FAILURE(openWindowFrom(page, QString::fromLatin1(writer), QStringLiteral("Writer")));
    EXPECT_EQ(page->activeIndex(), 1);
    const BrowserTab& written = page->tabs()[1];
    BROWSER_WAIT_EQ(written.title, QStringLiteral("Written"), kLoadWaitMs);
    BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
    BROWSER_WAIT_EQ(shownText(written), QStringLiteral("written by the opener"), kLoadWaitMs);
    EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
    if (writer == std::string_view("/writer.html")) shots("browser_written_window");
    EXPECT_EQ(page->tabs()[0].title, QStringLiteral("Writer"));
    page->removeTab(1);
  }
  // A link in what was written, followed: the written window goes there (an
  // address relative to the opener's), and the tab shows that page itself.
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/link-writer.html"), QStringLiteral("Link writer")));
  BROWSER_WAIT_UNTIL(page->tabs()[1].controller && page->tabs()[1].controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(page->tabs()[1]), QStringLiteral("to page A"), kLoadWaitMs);
  clickUntilRetitled(page, 1, QStringLiteral("Page A"));
  BROWSER_WAIT_EQ(page->addressText(), browserPages() + QStringLiteral("/a.html"), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(!page->tabs()[1].openedPage && page->tabs()[1].controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(page->tabs()[1]), QStringLiteral("Page A\nto page B"), kLoadWaitMs);
  page->removeTab(1);

  // An empty window nothing was written into: the address bar takes it on.
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/open-empty.html"), QStringLiteral("Open empty")));
  type(page, browserPages() + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[1].title, QStringLiteral("Page A"), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(page->tabs()[1].controller && page->tabs()[1].controller->isVisible(), kLoadWaitMs);
  EXPECT_EQ(page->tabs()[0].title, QStringLiteral("Open empty"));
  page->removeTab(1);

  // What was written is shown, never logged.
  for (const QString& line : logs) EXPECT_FALSE(line.contains(QStringLiteral("written"))) << line.toStdString();
  // The engine and the page go on: a load in the first tab still works.
  type(page, browserPages() + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
}

// How many times the proxy was asked for `request` ("GET http://...").
int proxyRequests(const QString& request) { return static_cast<int>(browserProxyLog().count(request)); }

// What nginx was asked for, whichever way the request came (the engine
// reaches 127.0.0.1 without the proxy).
int pagesRequests(const QString& request) {
  return static_cast<int>(browserWebFile("access.log").count(request));
}

// A third party's frame (an advertisement, a widget) in a page opens an
// empty window and writes into it a script that sends home what it can
// reach. The script runs once, in the written document, under the frame's
// origin: nothing of the top page (cookie, local value, address) reaches it.
// What the tab shows has no site's origin at all and runs nothing; the
// address bar reads about:blank.
TEST_F(BrowserEndToEndTest, AWrittenWindowShowsUnderNoSitesOrigin) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const int leaksBefore = pagesRequests(QStringLiteral("/leak?"));
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/frame-top.html"), QStringLiteral("Top page")));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_EQ(written.title, QStringLiteral("Written"), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(written), QStringLiteral("Written by the frame"), kLoadWaitMs);
  EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
  EXPECT_EQ(written.url, QStringLiteral("about:blank"));
  EXPECT_EQ(inShown(written, QStringLiteral(
                "[window.origin, (function () { try { return document.cookie; } catch (e) { return 'no cookies'; } })(),"
                " (function () { try { return localStorage.length; } catch (e) { return 'no storage'; } })(),"
                " document.getElementsByTagName('script').length].join(' ')")),
            QStringLiteral("null no cookies no storage 0"));
  shots("browser_written_window_third_party");

  BROWSER_WAIT_EQ(pagesRequests(QStringLiteral("/leak?")), leaksBefore + 1, kLoadWaitMs);
  const QString log = browserWebFile("access.log");
  EXPECT_TRUE(log.contains(QStringLiteral("/leak?cookie=&store=null&at=http%3A%2F%2F127.0.0.1%3A")));
  // Long enough for a second run of the script to be heard.
  browserWait(1500);
  EXPECT_EQ(pagesRequests(QStringLiteral("/leak?")), leaksBefore + 1);
  EXPECT_FALSE(browserWebFile("access.log").contains(QStringLiteral("TOPSECRET")));
  EXPECT_FALSE(browserWebFile("access.log").contains(QStringLiteral("TOPSTORE")));
  EXPECT_EQ(page->tabs()[0].title, QStringLiteral("Top page"));
}

// What a window shows is what was written once writing is done: its scripts
// ran once (one post, one image fetched), all that was written over several
// calls from a hidden opener (whose timers fire once a second), even after a
// quiet spell, and what the opener set after closing the document (a field's
// value, a canvas picture). A document past the engine's limit of setHtml
// shows too. A case a page.
struct WrittenWindowCase {
  const char* path;
  const char* opener;
  const char* title;
};

void PrintTo(const WrittenWindowCase& c, std::ostream* out) { *out << c.path; }

class WrittenWindowTest : public BrowserEndToEndTest, public testing::WithParamInterface<WrittenWindowCase> {};

int redPixels(const BrowserTab& tab) {
  const QImage shown = tab.controller->grab().toImage();
  int red = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) red += shown.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
  }
  return red;
}

TEST_P(WrittenWindowTest, ShowsWhatWasWrittenOnceWritingIsDone) {
  const WrittenWindowCase& c = GetParam();
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const QString pages = browserPages();
  const int posts = proxyRequests(QStringLiteral("POST ") + pages + QStringLiteral("/count-post "));
  const int pixels = proxyRequests(QStringLiteral("GET ") + pages + QStringLiteral("/pixel.png?"));
  ASSERT_NO_FATAL_FAILURE(openWindowFrom(page, QString::fromLatin1(c.path), QString::fromLatin1(c.opener)));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_EQ(written.title, QString::fromLatin1(c.title), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(!shownText(written).isEmpty(), kLoadWaitMs);
  const QString text = shownText(written);
  EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
  EXPECT_FALSE(written.errorMessage.has_value());
  EXPECT_FALSE(banner()->isVisible());
  const std::string_view path(c.path);
  if (path == "/post-writer.html") {
    EXPECT_EQ(text.count(QStringLiteral("appended by the script")), 1) << text.toStdString();
    // The image is in the picture itself, not fetched again.
    EXPECT_EQ(inShown(written, QStringLiteral("document.getElementById('pixel').src.slice(0, 15)")),
              QStringLiteral("data:image/png;"));
    browserWait(1500);
    EXPECT_EQ(proxyRequests(QStringLiteral("POST ") + pages + QStringLiteral("/count-post ")), posts + 1);
    EXPECT_EQ(proxyRequests(QStringLiteral("GET ") + pages + QStringLiteral("/pixel.png?")), pixels + 1);
  } else if (path == "/four-writes.html") {
    // The last part comes after a quiet spell, when a picture was taken.
    BROWSER_WAIT_UNTIL(shownText(written).contains(QStringLiteral("part four")), kLoadWaitMs);
    const QString whole = shownText(written);
    for (const char* part : {"Report", "part two", "part three", "part four"}) {
      EXPECT_EQ(whole.count(QString::fromLatin1(part)), 1) << part << " in " << whole.toStdString();
    }
    EXPECT_EQ(written.title, QStringLiteral("Report"));
  } else if (path == "/fill-writer.html") {
    EXPECT_EQ(inShown(written, QStringLiteral("document.getElementById('field').value")),
              QStringLiteral("filled by the opener"));
    // The canvas as the opener painted it: 300 x 150 red pixels, once painted.
    constexpr int kCanvasRed = 300 * 150 * 9 / 10;
    BROWSER_WAIT_UNTIL(redPixels(written) >= kCanvasRed, kLoadWaitMs);
    EXPECT_GE(redPixels(written), kCanvasRed);
    shots("browser_written_window_filled");
  } else {
    EXPECT_EQ(text, QStringLiteral("a big page"));
    EXPECT_GT(inShown(written, QStringLiteral("document.documentElement.outerHTML.length")).toInt(), 3500000);
  }
}

std::string writtenWindowCaseName(const testing::TestParamInfo<WrittenWindowCase>& info) {
  std::string name;  // "Post writer" -> "PostWriter"
  bool wordStarts = true;
  for (const char* at = info.param.opener; *at; ++at) {
    if (*at == ' ') {
      wordStarts = true;
    } else {
      name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
      wordStarts = false;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, WrittenWindowTest,
                         testing::Values(WrittenWindowCase{"/post-writer.html", "Post writer", "Posted"},
                                         WrittenWindowCase{"/four-writes.html", "Four writes", "Report"},
                                         WrittenWindowCase{"/fill-writer.html", "Fill writer", "Filled"},
                                         WrittenWindowCase{"/big-writer.html", "Big writer", "Big"}),
                         writtenWindowCaseName);

// A written document's picture is taken without running or loading any of it
// again: a custom element's constructor posts once, an image its server
// forbids caching is fetched once, though the picture is taken twice (a
// line comes after the first picture shows). Until the first picture shows, the tab
// says one is being made.
TEST_F(BrowserEndToEndTest, TakingAWrittenWindowsPictureRunsAndLoadsNothingAgain) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const QString pages = browserPages();
  const QString post = QStringLiteral("POST ") + pages + QStringLiteral("/count-element ");
  const QString image = QStringLiteral("GET ") + pages + QStringLiteral("/no-store.png ");
  const int posts = proxyRequests(post);
  const int images = proxyRequests(image);
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/element-writer.html"), QStringLiteral("Element writer")));
  const BrowserTab& written = page->tabs()[1];
  auto making = [this] {
    QWidget* said = find(QStringLiteral("browser_picture_making"));
    return said && said->isVisible();
  };
  BROWSER_WAIT_UNTIL(making(), kLoadWaitMs);
  EXPECT_FALSE(written.controller);
  EXPECT_EQ(find<ui::Text>(QStringLiteral("browser_picture_making_text"))->shownText(),
            l10n(page)->browserPictureInMaking());
  shots("browser_written_window_being_made");
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  EXPECT_FALSE(making());
  BROWSER_WAIT_EQ(shownText(written), QStringLiteral("made once"), kLoadWaitMs);
  // The opener writes its line more only now, past the first picture.
  EXPECT_EQ(askShown(page->tabs()[0],
                     [](QWebEnginePage& opener, const std::function<void(const QString&)>& reply) {
                       opener.runJavaScript(QStringLiteral("writeLater()"), QWebEngineScript::MainWorld,
                                            [reply](const QVariant& value) { reply(value.toString()); });
                     }),
            QStringLiteral("done"));
  BROWSER_WAIT_UNTIL(shownText(written).contains(QStringLiteral("written later")), kLoadWaitMs);
  EXPECT_EQ(inShown(written, QStringLiteral("document.getElementById('kept').src.slice(0, 15)")),
            QStringLiteral("data:image/png;"));
  shots("browser_written_window_picture");
  BROWSER_WAIT_UNTIL(proxyRequests(post) > posts && proxyRequests(image) > images, kLoadWaitMs);
  // Long enough for a request of a copy to be heard.
  browserWait(1500);
  EXPECT_EQ(proxyRequests(post), posts + 1);
  EXPECT_EQ(proxyRequests(image), images + 1);
}

// Markup a page hid in text, which a copy of the document's markup brings
// back as elements (raw text of xmp, noembed, noframes and plaintext, a
// style sheet's string holding "</style>"): the picture has none of it, and
// nothing of it reaches the server.
TEST_F(BrowserEndToEndTest, MarkupHiddenInTextStaysTextInThePicture) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const int tries = pagesRequests(QStringLiteral("/count-breakout"));
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/breakout-writer.html"), QStringLiteral("Breakout writer")));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(shownText(written).contains(QStringLiteral("shown")), kLoadWaitMs);
  EXPECT_EQ(inShown(written, QStringLiteral(
                "[document.querySelectorAll('script, iframe, frame, object, embed, base, link, "
                "meta[http-equiv=refresh], xmp, noembed, noframes, plaintext, img').length,"
                " Array.prototype.filter.call(document.querySelectorAll('*'), function (element) {"
                "   return Array.prototype.some.call(element.attributes, function (a) { return /^on/i.test(a.name); });"
                " }).length].join(' ')")),
            QStringLiteral("0 0"));
  browserWait(1500);
  EXPECT_EQ(pagesRequests(QStringLiteral("/count-breakout")), tries);
  EXPECT_EQ(written.title, QStringLiteral("Breakouts"));
}

// A server that sends a tab to a picture's address (a redirect to it), or a
// page's link there, gets nothing: only the tab made to show the picture
// shows it, and the bar of the other never reads the picture's address.
TEST_F(BrowserEndToEndTest, APictureShowsOnlyInTheTabMadeToShowIt) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(openWindowFrom(page, QStringLiteral("/writer.html"), QStringLiteral("Writer")));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(written), QStringLiteral("written by the opener"), kLoadWaitMs);
  const QUrl picture = written.controller->page()->url();
  ASSERT_EQ(picture.scheme(), QStringLiteral("quenvex-snapshot"));

  page->selectTab(0);
  const QString redirect = browserPages() + QStringLiteral("/to-picture?") + picture.path();
  type(page, redirect);
  const BrowserTab& redirected = page->tabs()[0];
  BROWSER_WAIT_UNTIL(redirected.errorMessage && !redirected.isLoading, kLoadWaitMs);
  browserWait(500);
  EXPECT_FALSE(shownText(redirected).contains(QStringLiteral("written by the opener")));
  EXPECT_NE(redirected.title, QStringLiteral("Written"));
  // No page shows, so no address, as for a refused data: page: never the
  // picture's (whose name the server chose).
  EXPECT_EQ(page->addressText(), QString());
  EXPECT_EQ(redirected.url, QString());

  // A page's link to it, and back there from the next page: the same.
  ASSERT_NO_FATAL_FAILURE(openTestPage(page, QStringLiteral("/a.html"), QStringLiteral("Page A")));
  redirected.controller->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(picture.toString()));
  BROWSER_WAIT_UNTIL(redirected.errorMessage && !redirected.isLoading, kLoadWaitMs);
  browserWait(500);
  EXPECT_FALSE(shownText(redirected).contains(QStringLiteral("written by the opener")));
  EXPECT_EQ(page->addressText(), QString());
  ASSERT_NO_FATAL_FAILURE(openTestPage(page, QStringLiteral("/b.html"), QStringLiteral("Page B")));
  press("browser_back");
  BROWSER_WAIT_UNTIL(redirected.errorMessage && !redirected.isLoading, kLoadWaitMs);
  browserWait(500);
  EXPECT_FALSE(shownText(redirected).contains(QStringLiteral("written by the opener")));
  EXPECT_EQ(page->addressText(), QString());
  // The tab made to show it still does.
  EXPECT_EQ(shownText(page->tabs()[1]), QStringLiteral("written by the opener"));
}

// A link to a new window in a picture opens as the written page's own would:
// a new tab on its address. The picture stays.
TEST_F(BrowserEndToEndTest, ANewWindowLinkInAPictureOpensANewTab) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/blank-link-writer.html"), QStringLiteral("Blank link writer")));
  BROWSER_WAIT_UNTIL(page->tabs()[1].controller && page->tabs()[1].controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(page->tabs()[1]), QStringLiteral("to page B"), kLoadWaitMs);
  clickUntilANewTab(page, 1);
  ASSERT_EQ(page->tabs().size(), 3u);
  EXPECT_EQ(page->activeIndex(), 2);
  BROWSER_WAIT_EQ(page->tabs()[2].title, QStringLiteral("Page B"), kLoadWaitMs);
  BROWSER_WAIT_EQ(page->addressText(), browserPages() + QStringLiteral("/b.html"), kLoadWaitMs);
  EXPECT_EQ(shownText(page->tabs()[1]), QStringLiteral("to page B"));
  EXPECT_EQ(page->tabs()[1].title, QStringLiteral("Written link"));
}

// A link to a new window on a part of the picture goes to that part in the
// picture's own tab, as an in-page link does: no tab more, no error page.
TEST_F(BrowserEndToEndTest, ANewWindowLinkToAPartOfAPictureGoesThereInItsTab) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/part-link-writer.html"), QStringLiteral("Part link writer")));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(shownText(written).contains(QStringLiteral("the part")), kLoadWaitMs);
  const QUrl picture = written.controller->page()->url();
  const QString scrolled = QStringLiteral("String(window.scrollY > 0)");
  // A click lands once the picture has drawn a frame: click until it scrolls
  // or a tab more shows.
  for (int click = 0;
       click < 10 && page->tabs().size() == 2u && inShown(written, scrolled) != QStringLiteral("true");
       ++click) {
    QWidget* surface = written.controller->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    browserWaitFor(
        [&] { return page->tabs().size() > 2u || inShown(written, scrolled) == QStringLiteral("true"); },
        1000);
  }
  // (A tab more would have moved the tabs: `written` holds only while none came.)
  ASSERT_EQ(page->tabs().size(), 2u);
  EXPECT_EQ(page->activeIndex(), 1);
  EXPECT_EQ(inShown(written, scrolled), QStringLiteral("true"));
  EXPECT_EQ(written.controller->page()->url().adjusted(QUrl::RemoveFragment), picture);
  EXPECT_FALSE(written.errorMessage.has_value());
  EXPECT_FALSE(banner()->isVisible());
  EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
}

// Every web view shown, and whether its page has finished loading.
class ViewLoads : public QObject {
 public:
  bool finished(const QWebEngineView* view) const {
    for (const auto& [seen, loaded] : views_) {
      if (seen == view) return *loaded;
    }
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* view = qobject_cast<QWebEngineView*>(watched);
    if (event->type() == QEvent::Show && view && !tracked(view)) {
      // Shown first with its document in place and no load running: loaded.
      QWebEnginePage* page = view->page();
      auto loaded =
          std::make_shared<bool>(page && !page->isLoading() && page->history()->currentItem().isValid() &&
                                 !page->history()->currentItem().url().isEmpty());
      views_.emplace_back(view, loaded);
      connect(view, &QWebEngineView::loadFinished, this, [loaded] { *loaded = true; });
    }
    return false;
  }

 private:
  bool tracked(const QWebEngineView* view) const {
    for (const auto& seen : views_) {
      if (seen.first == view) return true;
    }
    return false;
  }
  std::vector<std::pair<QPointer<QWebEngineView>, std::shared_ptr<bool>>> views_;
};

// A big picture takes a while to load: until it has, the tab says it is
// being made (never a blank view between the two).
TEST_F(BrowserEndToEndTest, AWrittenWindowsTabSaysThePictureIsBeingMadeUntilItHasLoaded) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(
      openTestPage(page, QStringLiteral("/big-writer.html"), QStringLiteral("Big writer")));
  ViewLoads loads;
  qApp->installEventFilter(&loads);
  clickUntilANewTab(page, 0);
  ASSERT_EQ(page->tabs().size(), 2u);
  const BrowserTab& written = page->tabs()[1];
  auto making = [this] {
    QWidget* said = find(QStringLiteral("browser_picture_making"));
    return said && said->isVisible();
  };
  // Checked at every turn until the picture shows loaded.
  bool blank = false;
  BROWSER_WAIT_UNTIL(([&] {
                       const QWebEngineView* view = written.controller;
                       const bool shown = view && view->isVisible() && !making();
                       if (shown && !loads.finished(view)) blank = true;
                       return shown && loads.finished(view);
                     }()),
                     kLoadWaitMs);
  qApp->removeEventFilter(&loads);
  EXPECT_FALSE(blank) << "the tab showed the picture's view before its page had loaded";
  BROWSER_WAIT_EQ(shownText(written), QStringLiteral("a big page"), kLoadWaitMs);
  EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
}

// A link that opens a data: page in a new window, or a script after a click:
// the engine refuses the page, and the tab says so in place of staying blank. A written window its
// opener later sends to a data: address keeps its picture (the engine
// refuses that navigation before it starts).
TEST_F(BrowserEndToEndTest, ARefusedDataPageSaysSo) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/data-blank.html"), QStringLiteral("Data link")));
  const BrowserTab& refused = page->tabs()[1];
  BROWSER_WAIT_UNTIL(refused.errorMessage.has_value(), kLoadWaitMs);
  pump();
  EXPECT_EQ(*refused.errorMessage, l10n(page)->browserDataPageRefused());
  EXPECT_TRUE(banner()->isVisible());
  EXPECT_NE(refused.title, QStringLiteral("Data"));
  EXPECT_EQ(page->addressText(), QString()) << "nothing shown, so no address";
  shots("browser_data_page_refused");
  page->removeTab(1);

  // The same page opened by a script after a click: the engine refuses it
  // before any load starts, and the tab says so all the same.
  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/open-data.html"), QStringLiteral("Open data")));
  const BrowserTab& opened = page->tabs()[1];
  BROWSER_WAIT_UNTIL(opened.errorMessage.has_value(), kLoadWaitMs);
  pump();
  EXPECT_EQ(*opened.errorMessage, l10n(page)->browserDataPageRefused());
  EXPECT_TRUE(banner()->isVisible());
  EXPECT_NE(opened.title, QStringLiteral("Data"));
  EXPECT_EQ(page->addressText(), QString());
  page->removeTab(1);

  ASSERT_NO_FATAL_FAILURE(
      openWindowFrom(page, QStringLiteral("/written-to-data.html"), QStringLiteral("Written to data")));
  const BrowserTab& written = page->tabs()[1];
  BROWSER_WAIT_UNTIL(written.controller && written.controller->isVisible(), kLoadWaitMs);
  BROWSER_WAIT_EQ(shownText(written), QStringLiteral("written, then sent to data:"), kLoadWaitMs);
  browserWait(2500);
  EXPECT_EQ(shownText(written), QStringLiteral("written, then sent to data:"));
  EXPECT_EQ(written.title, QStringLiteral("Written"));
  EXPECT_EQ(page->addressText(), QStringLiteral("about:blank"));
}

// The engine tells of a refused data: page on the console alone, where a
// page's script may write the same words: a written window whose script
// does, or an opener on the window it sends to a page. A tab that shows
// something (a picture, the page) does not say a data: page was refused.
TEST_F(BrowserEndToEndTest, APageFakingARefusalLeavesNoBanner) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  struct Case {
    const char* path;
    const char* opener;
    const char* title;
    const char* text;
  };
  for (const Case& c : {Case{"/fake-refusal-writer.html", "Fake refusal writer", "Written", "written"},
                        Case{"/fake-refusal-opener.html", "Fake refusal opener", "Page A", "Page A\nto page B"}}) {
    SCOPED_TRACE(c.path);
    page->selectTab(0);
    ASSERT_NO_FATAL_FAILURE(openWindowFrom(page, QString::fromLatin1(c.path), QString::fromLatin1(c.opener)));
    const BrowserTab& shown = page->tabs()[1];
    BROWSER_WAIT_UNTIL(shown.controller && shown.controller->isVisible(), kLoadWaitMs);
    BROWSER_WAIT_EQ(shownText(shown), QString::fromLatin1(c.text), kLoadWaitMs);
    BROWSER_WAIT_EQ(shown.title, QString::fromLatin1(c.title), kLoadWaitMs);
    browserWait(1000);
    pump();
    EXPECT_FALSE(shown.errorMessage.has_value());
    EXPECT_FALSE(banner()->isVisible());
    page->removeTab(1);
  }
}

// A window a page opened closes itself (a sign-in pop-up when it is done):
// its tab goes; when it is the last tab, a fresh start page takes its place.
// A tab the user opened stays: the engine does not even ask for one with
// pages behind it, and the page refuses when it does ask.
TEST_F(BrowserEndToEndTest, OnlyAWindowAPageOpenedClosesItself) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  ASSERT_NO_FATAL_FAILURE(openTestPage(page, QStringLiteral("/closer.html"), QStringLiteral("Closer")));
  int asked = 0;
  QObject::connect(page->tabs()[0].controller->page(), &QWebEnginePage::windowCloseRequested, page, [&asked] { ++asked; });
  clickUntilRetitled(page, 0, QStringLiteral("Closing"));
  emit page->tabs()[0].controller->page()->windowCloseRequested();
  pump();
  EXPECT_EQ(asked, 1);  // the one sent here
  ASSERT_EQ(page->tabs().size(), 1u);
  EXPECT_EQ(page->tabs()[0].title, QStringLiteral("Closing"));

  for (const bool openerClosedFirst : {false, true}) {
    SCOPED_TRACE(openerClosedFirst ? "the last tab" : "a tab after its opener");
    page->selectTab(0);
    ASSERT_NO_FATAL_FAILURE(
        openWindowFrom(page, QStringLiteral("/open-closer.html"), QStringLiteral("Open closer")));
    BROWSER_WAIT_EQ(page->tabs()[1].title, QStringLiteral("Closer"), kLoadWaitMs);
    waitLoaded(page, 1);
    if (openerClosedFirst) page->removeTab(0);
    const int popup = static_cast<int>(page->tabs().size()) - 1;
    const int popupKey = page->tabs()[popup].key;
    clickUntilRetitled(page, popup, QStringLiteral("Closing"), /*orGone=*/true);
    BROWSER_WAIT_UNTIL(std::none_of(page->tabs().begin(), page->tabs().end(),
                                    [popupKey](const BrowserTab& tab) { return tab.key == popupKey; }),
                       kLoadWaitMs);
    ASSERT_EQ(page->tabs().size(), 1u);
    EXPECT_EQ(page->activeIndex(), 0);
    if (openerClosedFirst) {
      EXPECT_TRUE(page->tabs()[0].title.isEmpty());
      EXPECT_EQ(page->addressText(), BrowserPage::initialUri().toString());
    } else {
      EXPECT_EQ(page->tabs()[0].title, QStringLiteral("Open closer"));
      EXPECT_EQ(page->addressText(), page->tabs()[0].url);
    }
  }
}

// The proxy dies: a load fails. It comes back on another port: after the
// resume recovery the very first load goes through the new port. The profile
// took the change with one throwaway request, to a loopback port that is not
// the proxy's, which sent the proxy nothing.
TEST_F(BrowserEndToEndTest, AProxyBackOnAnotherPortTakesTheFirstLoad) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  auto* requests = new RequestLog(page);
  page->tabs()[0].controller->page()->profile()->setUrlRequestInterceptor(requests);
  type(page, browserPages() + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  const int oldPort = browserProxyPort();

  // A page never loaded before: the profile keeps a disk cache across runs.
  const QString fresh = browserPages() + QStringLiteral("/b.html?") + QUuid::createUuid().toString(QUuid::Id128);
  ASSERT_TRUE(browserProxyFixture("stop"));
  type(page, fresh);
  BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);
  EXPECT_TRUE(banner()->isVisible());

  ASSERT_TRUE(browserProxyFixture("restart"));
  const int newPort = browserProxyPort();
  ASSERT_GT(newPort, 0);
  ASSERT_NE(newPort, oldPort);
  host.answer(app::kVpnChannel, "browserProxyStart", MethodSuccess{newPort});
  const int toItselfBefore = requestsToTheProxyItself();
  requests->urls.clear();
  page->didResume();
  BROWSER_WAIT_UNTIL(browserProxyLog().contains(QStringLiteral("GET ") + fresh + QStringLiteral(" ")), kLoadWaitMs);
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page B"), kLoadWaitMs);
  waitLoaded(page);
  EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
  EXPECT_FALSE(banner()->isVisible());
  EXPECT_EQ(platform->port(), newPort);

  std::vector<QUrl> loopback;
  std::copy_if(requests->urls.begin(), requests->urls.end(), std::back_inserter(loopback),
               [](const QUrl& url) { return url.host() == QStringLiteral("127.0.0.1"); });
  ASSERT_EQ(loopback.size(), 1u);
  EXPECT_NE(loopback[0].port(), newPort);
  EXPECT_NE(loopback[0].port(), oldPort);
  EXPECT_EQ(requestsToTheProxyItself(), toItselfBefore);
}

// The page goes while its resume recovery waits for the profile to take the
// proxy's change: the recovery ends all the same (nothing is left waiting).
TEST_F(BrowserEndToEndTest, ARecoveryWaitingForTheProxyChangeEndsWhenThePageGoes) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  bool ended = false;
  ui::detach([](BrowserPage* page, bool& ended) -> QCoro::Task<void> {
    co_await page->recoverProxyAfterResume();
    ended = true;
  }(page, ended));
  // The host's answer points the proxy anew; in the same turn the change is
  // sent and the recovery starts waiting for it.
  BROWSER_WAIT_UNTIL(page->findChild<BrowserProxyChange*>() != nullptr, kLoadWaitMs);
  ASSERT_FALSE(ended);
  QPointer<BrowserPage> gone = page;
  navigator->pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(gone.isNull());
  BROWSER_WAIT_UNTIL(ended, kLoadWaitMs);
}

// The proxy is renewed a minute before the credential expires, here onto
// another port, while the page is open: the next page loads through it.
TEST_F(BrowserEndToEndTest, ARenewalOntoAnotherPortTakesTheNextLoad) {
  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  const int oldPort = browserProxyPort();
  ASSERT_TRUE(browserProxyFixture("restart"));
  const int newPort = browserProxyPort();
  ASSERT_NE(newPort, oldPort);
  host.answer(app::kVpnChannel, "browserProxyStart", MethodSuccess{newPort});
  advance(std::chrono::minutes(59));
  BROWSER_WAIT_EQ(platform->port(), std::optional<qint64>(newPort), kLoadWaitMs);
  // The page's profile takes the change at once; a load started at the same
  // moment could still go the old way.
  BROWSER_WAIT_UNTIL(page->findChild<BrowserProxyChange*>() == nullptr, kLoadWaitMs);

  const QString fresh = browserPages() + QStringLiteral("/a.html?") + QUuid::createUuid().toString(QUuid::Id128);
  type(page, fresh);
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
  EXPECT_TRUE(browserProxyLog().contains(QStringLiteral("GET ") + fresh + QStringLiteral(" ")));
}

// An HTTPS page through CONNECT: the certificate of the test CA, which this
// machine's engine does not know, is checked here against that CA, as a trust
// store holding it would; then the page loads through the tunnel.
TEST_F(BrowserEndToEndTest, AnHttpsPageLoadsThroughConnect) {
  QFile caFile(browserWebPath("tls") + QStringLiteral("/ca.pem"));
  ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
  const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll());
  ASSERT_EQ(ca.size(), 1);
  QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
  trust.setCaCertificates(ca);
  QSslConfiguration::setDefaultConfiguration(trust);

  BrowserPage* page = openThroughTheProxy();
  waitStartPage(page);
  int checked = 0;
  QObject::connect(page->tabs()[0].controller->page(), &QWebEnginePage::certificateError,
                   [&checked](const QWebEngineCertificateError& error) {
                     QWebEngineCertificateError decision = error;
                     ++checked;
                     if (QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty()) {
                       decision.acceptCertificate();
                     } else {
                       decision.rejectCertificate();
                     }
                   });
  const QString target = QStringLiteral("0.0.0.0:") + browserWebFile("nginx_tls.port");
  type(page, QStringLiteral("https://") + target + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  waitLoaded(page);
  EXPECT_EQ(checked, 1);
  EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
  EXPECT_EQ(page->addressText(), QStringLiteral("https://") + target + QStringLiteral("/a.html"));
  EXPECT_TRUE(browserProxyLog().contains(QStringLiteral("CONNECT ") + target + QStringLiteral(" ")));
}

}  // namespace
}  // namespace quenvex::screens::test
