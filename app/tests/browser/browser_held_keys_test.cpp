// Keys held in a web page repeat there as in any browser, through the
// application's key gate: a held Space scrolls on and types into a password
// field, a held Return presses a page's button again.
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser_test_support.h"
#include "held_keys.h"
#include "screens/browser/browser_web_view_config.h"
#include "ui/focus_ring.h"

namespace quenvex::screens::test {
namespace {

constexpr int kWaitMs = 60000;

QString evaluate(QWebEnginePage& page, const QString& script) {
  QString result;
  bool done = false;
  page.runJavaScript(script, [&](const QVariant& value) {
    result = value.toString();
    done = true;
  });
  browserWaitFor([&] { return done; }, kWaitMs);
  return result;
}

TEST(BrowserHeldKeys, AKeyHeldInAPageRepeatsThereAsInAnyBrowser) {
  ui::installFocusRing();  // and the key gate, as the kit's widgets do
  QWebEngineProfile profile;  // off the record
  QWebEngineView* view = makeBrowserWebView(new QWebEnginePage(&profile), nullptr);
  const std::unique_ptr<QWebEngineView> owner(view);
  bool loaded = false;
  QObject::connect(view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
  view->setHtml(QStringLiteral(
      "<html><body><input id=\"password\" type=\"password\"><button id=\"button\" "
      "onclick=\"window.clicks++\">b</button><div style=\"height: 100000px\"></div><script>window.clicks = 0; "
      "window.downs = 0; document.addEventListener('keydown', () => window.downs++)</script></body></html>"));
  view->resize(400, 300);
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view));
  BROWSER_WAIT_UNTIL(loaded, kWaitMs);
  view->setFocus(Qt::OtherFocusReason);
  const int presses = 1 + ui::test::kHeldRepeats;
  const struct {
    const char* focus;  // script that gives the focus to an element, or none
    Qt::Key key;
    const char* text;
    const char* count;  // script that counts what the hold did
  } holds[] = {
      {"document.getElementById('password').focus()", Qt::Key_Space, " ",
       "document.getElementById('password').value.length"},
      {"document.getElementById('button').focus()", Qt::Key_Return, "\r", "window.clicks"},
      {"document.activeElement.blur()", Qt::Key_Space, " ", "window.downs"},
  };
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.count);
    evaluate(*view->page(), QString::fromLatin1(hold.focus) + QStringLiteral("; window.downs = 0"));
    ASSERT_NO_FATAL_FAILURE(ui::test::holdKey(hold.key, QString::fromLatin1(hold.text)));
    BROWSER_WAIT_EQ(evaluate(*view->page(), QString::fromLatin1(hold.count)), QString::number(presses), kWaitMs);
  }
}

}  // namespace
}  // namespace quenvex::screens::test
