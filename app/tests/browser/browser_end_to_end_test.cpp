// One run of the browser through the testbed's proxy to nginx, in a real
// Qt WebEngine: every request passes the proxy, addresses and searches load
// what they should, tabs keep their pages, the sheet shows thumbnails, a
// refused load shows its banner and log line, a resume reloads the active tab.
#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include "application_proxy_adapter.h"
#include "browser_test_support.h"
#include "l10n/l10n.h"
#include "screens/browser/browser_address_bar.h"
#include "ui/detach.h"
#include "screen_fixture.h"
#include "screens/browser/browser_page.h"
#include "screens/browser/browser_tab_sheet.h"
#include "services/browser_address_parser.h"
#include "services/browser_proxy_platform.h"

namespace quenvex::screens::test {
namespace {

using engine::MethodSuccess;
constexpr int kLoadWaitMs = 20000;

class BrowserEndToEndTest : public ScreenTest {
 protected:
  void shots(const char* name) {
    saveBrowserShots(window, [this](const QString& language) { setLanguage(language); pump(); }, name);
  }
  void type(BrowserPage* page, const QString& text) {
    page->addressBar()->input()->setText(text);
    QTest::keyClick(page->addressBar()->input(), Qt::Key_Return);
  }
  void press(const char* key) { QTest::mouseClick(find<QAbstractButton>(QString::fromLatin1(key)), Qt::LeftButton); }
};

TEST_F(BrowserEndToEndTest, BrowsesThroughTheProxy) {
  const QString pagesPort = browserWebFile("nginx.port");
  const int proxyPort = browserWebFile("web_proxy.port").toInt();
  ASSERT_FALSE(pagesPort.isEmpty());
  ASSERT_GT(proxyPort, 0);
  const QString pages = QStringLiteral("http://pages.quenvex.test:") + pagesPort;
  host.answer(app::kVpnChannel, "browserProxyStart", MethodSuccess{proxyPort});
  host.answer(app::kVpnChannel, "browserProxyStop", MethodSuccess{});

  auto adapter = std::make_shared<ApplicationProxyAdapter>();
  app::BrowserProxyPlatform platform(
      [](bool) -> QCoro::Task<app::BrowserProxyCredential> {
        co_return app::BrowserProxyCredential{QString(32, u'a'), QDateTime::currentDateTimeUtc().addSecs(3600), 0};
      },
      adapter);
  app::BrowserAddressParser parser;
  auto* page = new BrowserPage(platform, parser);
  open(page);
  BROWSER_WAIT_UNTIL(page->proxyReady() && page->routeSettled(), 5000);
  ASSERT_EQ(page->findChildren<QWebEngineView*>().size(), 1);

  // The start page goes to the proxy, which reaches loopback only: a failed
  // load, its banner and its log line.
  BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);
  shots("browser_load_error");
  EXPECT_TRUE(browserWebFile("requests.log").contains(QStringLiteral("CONNECT www.google.com:443")));
  EXPECT_TRUE(find(QStringLiteral("browser_error_banner"))->isVisible());
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("BrowserPage [browser] onReceivedError url=https://www.google.com/ type=")) &&
           line.endsWith(QStringLiteral(" proxyPort=%1 proxyRunning=true").arg(browserWebFile("web_proxy.port")));
  }));
  EXPECT_TRUE(logs.contains(QStringLiteral("BrowserPage [browser] onLoadStart url=https://www.google.com/ proxyReady=true port=%1 running=true")
                                .arg(proxyPort)));

  // A typed address loads through the proxy; a link, back and forward.
  type(page, pages + QStringLiteral("/a.html"));
  BROWSER_WAIT_EQ(page->tabs()[0].title, QStringLiteral("Page A"), kLoadWaitMs);
  EXPECT_FALSE(page->tabs()[0].errorMessage.has_value());
  EXPECT_FALSE(find(QStringLiteral("browser_error_banner"))->isVisible());
  EXPECT_TRUE(browserWebFile("requests.log").contains(QStringLiteral("GET ") + pages + QStringLiteral("/a.html")));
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
  EXPECT_EQ(page->addressText(), QStringLiteral("https://www.google.com/search?q=quenvex test"));
  BROWSER_WAIT_UNTIL(page->tabs()[0].errorMessage.has_value(), kLoadWaitMs);

  // A second tab; the first keeps its page (its history too).
  type(page, pages + QStringLiteral("/b.html"));
  BROWSER_WAIT_EQ(page->addressText(), pages + QStringLiteral("/b.html"), kLoadWaitMs);
  BROWSER_WAIT_UNTIL(!page->tabs()[0].isLoading, kLoadWaitMs);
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
  // view shown again has drawn a frame).
  QTest::qWait(500);
  ui::detach(page->showTabs());
  BROWSER_WAIT_UNTIL(find(QStringLiteral("browser_tab_sheet")) != nullptr, 5000);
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
  BROWSER_WAIT_EQ(page->activeIndex(), 1, 5000);
  advance(std::chrono::milliseconds(400));
  BROWSER_WAIT_UNTIL(navigator->top() == page, 5000);

  // A slow load: reload turns to stop while it runs.
  type(page, pages + QStringLiteral("/slow.html"));
  BROWSER_WAIT_UNTIL(page->tabs()[1].isLoading, kLoadWaitMs);
  shots("browser_loading");
  EXPECT_EQ(find(QStringLiteral("browser_reload"))->toolTip(), l10n(page)->browserStop());
  press("browser_reload");
  BROWSER_WAIT_UNTIL(!page->tabs()[1].isLoading, kLoadWaitMs);
  EXPECT_EQ(find(QStringLiteral("browser_reload"))->toolTip(), l10n(page)->browserReload());

  // A refused connection: the banner until the next load starts.
  type(page, QStringLiteral("http://refused.quenvex.test:9/"));
  BROWSER_WAIT_UNTIL(page->tabs()[1].errorMessage.has_value(), kLoadWaitMs);
  EXPECT_TRUE(logs.last().startsWith(QStringLiteral("BrowserPage [browser] onReceivedError url=http://refused.quenvex.test:9/")));

  // Back in the foreground: the proxy is started again and only the active tab reloads.
  page->selectTab(0);
  const int startsBefore = static_cast<int>(host.callsOf("browserProxyStart").size());
  const int bLoads = static_cast<int>(browserWebFile("requests.log").count(QStringLiteral("/b.html")));
  page->didResume();
  BROWSER_WAIT_EQ(static_cast<int>(host.callsOf("browserProxyStart").size()), startsBefore + 1, 5000);
  BROWSER_WAIT_UNTIL(browserWebFile("requests.log").count(QStringLiteral("/b.html")) > bLoads, kLoadWaitMs);
  EXPECT_FALSE(page->proxyError().has_value());
  EXPECT_TRUE(page->tabs()[1].errorMessage.has_value());
}

}  // namespace
}  // namespace quenvex::screens::test
