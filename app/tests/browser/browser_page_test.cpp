// The in-app browser page: the proxy gate (this platform's unsupported web
// view, each failure's message), the tab model and address bar, and one run
// through a real proxy to nginx in a real Qt WebEngine.
#include "screens/browser/browser_page.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <QWebEngineView>

#include "application_proxy_adapter.h"
#include "browser_test_support.h"
#include "l10n/l10n.h"
#include "screens/browser/browser_address_bar.h"
#include "screens/browser/browser_load_error.h"
#include "ui/detach.h"
#include "engine/method_channel.h"
#include "l10n/app_localizations.h"
#include "screen_fixture.h"
#include "screens/browser/browser_page_entry.h"
#include "screens/browser/browser_tab_sheet.h"
#include "screens/home/home_entry_points.h"
#include "services/browser_address_parser.h"
#include "services/browser_proxy_platform.h"
#include "services/vpn_credential_service.h"
#include "ui/buttons.h"
#include "ui/overlays.h"
#include "ui/text.h"

namespace quenvex::screens::test {
namespace {

using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodSuccess;
// A last guard on a wait: a loaded machine can take seconds for a step.
constexpr int kWaitMs = 60000;
const std::string kVpnChannelName = app::kVpnChannel;

app::BrowserProxyCredentialSource credentialsThat(std::function<void()> fail = {}) {
  return [fail](bool) -> QCoro::Task<app::BrowserProxyCredential> {
    if (fail) fail();
    co_return app::BrowserProxyCredential{QString(32, u'a'), QDateTime::currentDateTimeUtc().addSecs(3600), 0};
  };
}

class BrowserPageTest : public ScreenTest {
 protected:
  void shots(const char* name) {
    saveBrowserShots(window, [this](const QString& language) { setLanguage(language); pump(); }, name);
  }
  void SetUp() override {
    ScreenTest::SetUp();
    host.answer(kVpnChannelName, "browserProxyStop", MethodSuccess{});
  }
  BrowserPage* openPage(app::BrowserProxyPlatform& platform) {
    auto* page = new BrowserPage(platform, parser);
    open(page);
    pump();
    return page;
  }
  std::size_t hostStarts() const { return host.callsOf("browserProxyStart").size(); }

  app::BrowserAddressParser parser;
};

TEST_F(BrowserPageTest, ThisPlatformsWebViewShowsOnlyTheUnsupportedMessageAndLoadsNothing) {
  // Opened as the home screen opens it, through the application's maker.
  installBrowserPage();
  auto platform = std::make_shared<app::BrowserProxyPlatform>(credentialsThat(), app::WebViewProxyAdapter::platformDefault());
  auto* home = new QWidget;
  open(home);
  openBrowserPage(home, platform);
  pump();
  auto* page = qobject_cast<BrowserPage*>(top());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->proxyError().has_value());
  EXPECT_EQ(*page->proxyError(), l10n(page)->browserProxyUnsupported());
  EXPECT_TRUE(find(QStringLiteral("browser_proxy_error"))->isVisible());
  shots("browser_unsupported");
  // The message follows a change of language.
  setLanguage(QStringLiteral("fa"));
  EXPECT_EQ(find<ui::Text>(QStringLiteral("browser_proxy_error"))->text(), l10n(page)->browserProxyUnsupported());
  EXPECT_NE(l10n(page)->browserProxyUnsupported(), QStringLiteral("Browser proxy is available on Android and iOS 17 or later."));
  setLanguage(QStringLiteral("en"));
  EXPECT_FALSE(find(QStringLiteral("browser_spinner"))->isVisible());
  EXPECT_TRUE(page->findChildren<QWebEngineView*>().isEmpty());
  EXPECT_EQ(hostStarts(), 0u);
  // Final: a resume changes nothing.
  page->didResume();
  pump();
  EXPECT_EQ(hostStarts(), 0u);
  EXPECT_TRUE(page->findChildren<QWebEngineView*>().isEmpty());
}

TEST_F(BrowserPageTest, EachProxyFailureShowsItsMessageForGood) {
  struct Case {
    const char* name;
    std::function<void()> credentialFailure;
    std::optional<engine::MethodResponse> hostAnswer;
    int unused = 0;
  };
  auto refuse = [](const char* code) { return [code] { throw app::VpnCredentialException(QString::fromLatin1(code)); }; };
  const std::vector<Case> cases = {
      {"device limit", refuse("device_limit_exceeded"), {}},
      {"locked", refuse("state_not_initialized"), {}},
      {"signed out", refuse("invalid_auth"), {}},
      {"offline", refuse("network_connection_issue"), {}},
      {"other code", refuse("weird_code"), {}},
      {"port 0", {}, MethodSuccess{0}},
      {"host error", {}, MethodError{"boom", "it broke", {}}},
      {"no host method", {}, MethodNotImplemented{}},
  };
  const auto texts = l10n(window);
  const std::vector<QString> expected = {texts->browserDeviceLimit(), texts->browserUnlockAgain(),
                                         texts->browserSignInAgain(), texts->lockServerUnreachable(),
                                         texts->browserProxyFailed(), texts->browserProxyFailed(),
                                         texts->browserProxyFailed(), texts->browserProxyFailed()};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    host.answer(kVpnChannelName, "browserProxyStart", cases[i].hostAnswer.value_or(MethodSuccess{8080}));
    auto adapter = std::make_shared<ApplicationProxyAdapter>();
    app::BrowserProxyPlatform platform(credentialsThat(cases[i].credentialFailure), adapter);
    BrowserPage* page = openPage(platform);
    ASSERT_TRUE(page->proxyError().has_value());
    EXPECT_EQ(*page->proxyError(), expected[i]);
    EXPECT_TRUE(page->findChildren<QWebEngineView*>().isEmpty());
    const std::size_t starts = hostStarts();
    page->didResume();
    pump();
    EXPECT_EQ(hostStarts(), starts);
    navigator->pop();
    pump();
  }
}

// The tab model with the proxy start held: no web view exists, so only the
// model and the address bar move.
TEST_F(BrowserPageTest, TabsAndAddressBarFollowTheTabModel) {
  // The testbed's proxy: the start page's load fails there at once, on loopback.
  host.answer(kVpnChannelName, "browserProxyStart", MethodSuccess{browserProxyPort()});
  host.hold(kVpnChannelName, "browserProxyStart");
  auto adapter = std::make_shared<ApplicationProxyAdapter>();
  app::BrowserProxyPlatform platform(credentialsThat(), adapter);
  BrowserPage* page = openPage(platform);
  EXPECT_FALSE(page->proxyReady());
  EXPECT_TRUE(find(QStringLiteral("browser_spinner"))->isVisible());
  shots("browser_starting");
  const QString start = BrowserPage::initialUri().toString();
  EXPECT_EQ(start, QStringLiteral("https://www.google.com/"));
  EXPECT_EQ(page->addressText(), start);

  auto* badge = find<QAbstractButton>(QStringLiteral("browser_tabs_button"));
  for (int i = 0; i < 2; ++i) QTest::mouseClick(find<QAbstractButton>(QStringLiteral("browser_new_tab")), Qt::LeftButton);
  ASSERT_EQ(page->tabs().size(), 3u);
  EXPECT_EQ(badge->text(), QStringLiteral("3"));
  EXPECT_EQ(page->activeIndex(), 2);

  // Without a web view, a submitted address only changes the text.
  struct Typed {
    QString text;
    QString shown;
  };
  for (const Typed& typed : {Typed{QStringLiteral("  hello world "), QStringLiteral("https://www.google.com/search?q=hello%20world")},
                             Typed{QString(), start}, Typed{QStringLiteral("a.b:3000/x"), QStringLiteral("https://a.b:3000/x")}}) {
    page->addressBar()->input()->setText(typed.text);
    QTest::keyClick(page->addressBar()->input(), Qt::Key_Return);
    EXPECT_EQ(page->addressText(), typed.shown) << typed.text.toStdString();
  }

  // Closing: C active, close A -> C stays active at 1; close the active last -> the one before.
  page->selectTab(1);
  page->removeTab(0);
  EXPECT_EQ(page->activeIndex(), 0);
  page->addTab();
  page->removeTab(2);
  EXPECT_EQ(page->activeIndex(), 1);
  page->removeTab(0);
  EXPECT_EQ(page->activeIndex(), 0);
  const int lastKey = page->tabs()[0].key;
  page->removeTab(0);
  ASSERT_EQ(page->tabs().size(), 1u);
  EXPECT_NE(page->tabs()[0].key, lastKey);
  EXPECT_TRUE(page->tabs()[0].title.isEmpty());
  EXPECT_TRUE(page->tabs()[0].thumbnail.isEmpty());
  EXPECT_EQ(page->addressText(), start);
  EXPECT_EQ(badge->text(), QStringLiteral("1"));

  // The proxy comes up: the web views appear (the page is long settled).
  host.release(kVpnChannelName, "browserProxyStart");
  BROWSER_WAIT_UNTIL(page->proxyReady(), kWaitMs);
  EXPECT_EQ(adapter->sets, 1);
  EXPECT_EQ(page->findChildren<QWebEngineView*>().size(), 1);
}

// The tab sheet speaks the window's language from the start, and follows a
// change of language while it is open.
TEST_F(BrowserPageTest, TheTabSheetSpeaksTheWindowsLanguage) {
  // The proxy start held, so no web view loads; let go at the end.
  host.answer(kVpnChannelName, "browserProxyStart", MethodError{"held", "let go at the end", {}});
  host.hold(kVpnChannelName, "browserProxyStart");
  auto adapter = std::make_shared<ApplicationProxyAdapter>();
  app::BrowserProxyPlatform platform(credentialsThat(), adapter);
  setLanguage(QStringLiteral("fa"));
  BrowserPage* page = openPage(platform);
  ui::detach(page->showTabs());
  BROWSER_WAIT_UNTIL(find(QStringLiteral("browser_tab_sheet")) != nullptr, kWaitMs);
  auto expectTexts = [&] {
    const auto texts = l10n(page);
    EXPECT_EQ(find<ui::Text>(QStringLiteral("browser_tab_title_0"))->text(), texts->browserNewTab());
    EXPECT_EQ(find(QStringLiteral("browser_tab_close_0"))->toolTip(), texts->browserCloseTab());
    EXPECT_EQ(find<ui::Button>(QStringLiteral("browser_sheet_new_tab"))->text(), texts->browserNewTab());
  };
  expectTexts();
  EXPECT_NE(l10n(page)->browserNewTab(), QStringLiteral("New tab"));
  EXPECT_NE(l10n(page)->browserCloseTab(), QStringLiteral("Close tab"));
  advance(std::chrono::milliseconds(400));
  shots("browser_tab_sheet_new");
  for (const char* language : {"en", "fa"}) {
    SCOPED_TRACE(language);
    setLanguage(QString::fromLatin1(language));
    expectTexts();
  }
  host.release(kVpnChannelName, "browserProxyStart");
  pump();
}

// Laid out in both reading directions with three tabs: the address bar keeps
// its gap to the window's leading edge and the tab button to the trailing
// one; the tab sheet is as tall as its rows (whose Persian lines are taller),
// so every row and the "New tab" button show whole, without a scroll bar.
TEST_F(BrowserPageTest, ThePageAndItsTabSheetFitInBothReadingDirections) {
  // The proxy start held, so no web view loads; let go at the end.
  host.answer(kVpnChannelName, "browserProxyStart", MethodError{"held", "let go at the end", {}});
  host.hold(kVpnChannelName, "browserProxyStart");
  auto adapter = std::make_shared<ApplicationProxyAdapter>();
  app::BrowserProxyPlatform platform(credentialsThat(), adapter);
  BrowserPage* page = openPage(platform);
  page->addTab();
  page->addTab();
  auto placeIn = [](QWidget* widget, QWidget* ancestor) { return QRect(widget->mapTo(ancestor, QPoint()), widget->size()); };
  for (const char* language : {"en", "fa"}) {
    SCOPED_TRACE(language);
    setLanguage(QString::fromLatin1(language));
    pump();
    const QRect address = placeIn(page->addressBar(), page);
    const QRect tabs = placeIn(find(QStringLiteral("browser_tabs_button")), page);
    const bool rightToLeft = page->layoutDirection() == Qt::RightToLeft;
    ASSERT_EQ(rightToLeft, QString::fromLatin1(language) == QStringLiteral("fa"));
    EXPECT_EQ(rightToLeft ? page->width() - 1 - address.right() : address.left(), 8);
    EXPECT_EQ(rightToLeft ? tabs.left() : page->width() - 1 - tabs.right(), 8);

    ui::detach(page->showTabs());
    BROWSER_WAIT_UNTIL(navigator->top() != page, kWaitMs);
    advance(std::chrono::milliseconds(400));
    auto* sheet = navigator->top()->findChild<BrowserTabSheet*>(QStringLiteral("browser_tab_sheet"));
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QScrollArea*>(QStringLiteral("browser_tab_list"));
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    QWidget* newTab = sheet->findChild<QWidget*>(QStringLiteral("browser_sheet_new_tab"));
    EXPECT_TRUE(list->viewport()->rect().contains(placeIn(newTab, list->viewport())));
    EXPECT_TRUE(window->rect().contains(placeIn(sheet, window)));
    if (QString::fromLatin1(language) == QStringLiteral("fa")) shots("browser_tab_sheet_three_tabs");
    ui::closeOverlay(sheet);
    advance(std::chrono::milliseconds(400));
    BROWSER_WAIT_UNTIL(navigator->top() == page, kWaitMs);
  }
  setLanguage(QStringLiteral("en"));
  host.release(kVpnChannelName, "browserProxyStart");
  pump();
}

// On a desktop the page recovers the proxy when the window comes back from
// being minimised, once; focus moving to another window and back is no trip.
TEST_F(BrowserPageTest, RecoversOnceWhenTheWindowComesBackNotOnAFocusChange) {
  host.answer(kVpnChannelName, "browserProxyStart", MethodSuccess{browserProxyPort()});
  auto adapter = std::make_shared<ApplicationProxyAdapter>();
  app::BrowserProxyPlatform platform(credentialsThat(), adapter);
  BrowserPage* page = openPage(platform);
  BROWSER_WAIT_UNTIL(page->proxyReady() && page->routeSettled(), kWaitMs);
  const std::size_t starts = hostStarts();

  QWindow other;
  other.show();
  other.requestActivate();
  browserWait(50);
  window->activateWindow();
  window->windowHandle()->requestActivate();
  other.hide();
  browserWait(50);
  EXPECT_EQ(hostStarts(), starts);

  window->showMinimized();
  browserWait(50);
  window->showNormal();
  BROWSER_WAIT_EQ(hostStarts(), starts + 1, kWaitMs);
  browserWait(100);
  EXPECT_EQ(hostStarts(), starts + 1);
  EXPECT_FALSE(page->proxyError().has_value());
}

// A load error's description as the banner shows it: never markup.
TEST_F(BrowserPageTest, ALoadErrorsDescriptionIsShownAsPlainText) {
  struct Case {
    const char* description;
    const char* shown;
  };
  const Case cases[] = {
      {"net::ERR_PROXY_CONNECTION_FAILED", "net::ERR_PROXY_CONNECTION_FAILED"},
      {"No webpage was found for the web address: <strong jscontent=\"failedUrl\"></strong>",
       "No webpage was found for the web address:"},
      {"<b>a</b> &lt;b&gt; &amp;lt; <img src=x", "a <b> &lt;"},
      {"  two\n lines  ", "two lines"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plainLoadErrorText(QString::fromUtf8(c.description)).toStdString(), c.shown) << c.description;
  }
}

}  // namespace
}  // namespace quenvex::screens::test
