// The picture of a written document: what it keeps of the document as it
// stands, and what it leaves out because it could run or load something,
// even where the page hid it in text that a copy of its markup would bring
// back as elements.
#include "screens/browser/browser_written_snapshot.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "browser_test_support.h"

namespace quenvex::screens::test {
namespace {

constexpr int kWaitMs = 20000;

QString runIn(QWebEnginePage& page, const QString& script, quint32 world) {
  QString result;
  bool done = false;
  page.runJavaScript(script, world, [&](const QVariant& value) {
    result = value.toString();
    done = true;
  });
  browserWaitFor([&] { return done; }, kWaitMs);
  return result;
}

// Loads `html` as a page of http://0.0.0.0:1/ and waits until it has loaded.
void loadPage(QWebEnginePage& page, const QString& html) {
  bool loaded = false;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
  page.setHtml(html, QUrl(QStringLiteral("http://0.0.0.0:1/page.html")));
  ASSERT_TRUE(browserWaitFor([&] { return loaded; }, kWaitMs));
}

TEST(BrowserWrittenSnapshot, KeepsTheDocumentAsItStandsAndLeavesOutWhatCouldRunOrLoad) {
  QWebEngineProfile profile;  // off the record
  QWebEnginePage page(&profile);
  const QString pixel = QStringLiteral(
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgaGAAIQgFAA4OAgFhGn2EAAAAAElFTkSuQmCC");
  ASSERT_NO_FATAL_FAILURE(loadPage(page, QStringLiteral(
                   "<html><head><title>T</title><meta http-equiv=\"refresh\" content=\"100;url=/elsewhere\">"
                   "<base href=\"http://0.0.0.0:2/dir/\"><style>p { color: red }</style></head>"
                   "<body onload=\"document.title = 'loaded'\"><script>var ran = 1;</script>"
                   "<p id=\"p\" onclick=\"alert(1)\">text</p>"
                   "<a id=\"js\" href=\" javascript:alert(1)\">js</a><a id=\"rel\" href=\"page.html\">rel</a>"
                   "<a id=\"frag\" href=\"#top\">frag</a>"
                   "<iframe src=\"about:blank\"></iframe><object></object><embed><noscript>ns</noscript>"
                   "<img id=\"img\" src=\"%1\" srcset=\"%1 2x\">"
                   "<input id=\"text\" value=\"old\"><input id=\"box\" type=\"checkbox\"><textarea id=\"area\">old</textarea>"
                   "<select id=\"sel\"><option>a</option><option id=\"b\">b</option></select>"
                   "<canvas id=\"cv\" width=\"4\" height=\"4\"></canvas>"
                   "<svg><script>1</script><a id=\"svg\" href=\"javascript:1\"><text>t</text></a></svg></body></html>")
                   .arg(pixel)));
  // What a script set after writing, as an opener does.
  runIn(page, QStringLiteral(
            "document.getElementById('text').value = 'new'; document.getElementById('box').checked = true;"
            "document.getElementById('area').value = 'new'; document.getElementById('sel').value = 'b';"
            "document.getElementById('cv').getContext('2d').fillRect(0, 0, 4, 4); 1"),
        QWebEngineScript::MainWorld);

  const QString picture = runIn(page, browserSnapshotScript(), QWebEngineScript::ApplicationWorld);
  ASSERT_TRUE(picture.startsWith(QStringLiteral("<html>"))) << picture.toStdString();
  // The document's own script ran (once, there).
  for (const char* kept : {"<title>loaded</title>", "<style>p { color: red; }</style>", "<p id=\"p\">text</p>",
                           "href=\"http://0.0.0.0:2/dir/page.html\"", "href=\"#top\"", "<a id=\"js\">js</a>",
                           "<img width=\"300\" height=\"150\" src=\"data:image/svg+xml,",
                           "<input id=\"text\" type=\"text\" value=\"new\">",
                           "<input id=\"box\" type=\"checkbox\" checked=\"\">", ">new</textarea>",
                           "<option id=\"b\" selected=\"\">", "<img id=\"img\" src=\"data:image/png;base64,",
                           "<img id=\"cv\" width=\"4\" height=\"4\" src=\"data:image/png;base64,"}) {
    EXPECT_TRUE(picture.contains(QString::fromLatin1(kept))) << kept << "\n" << picture.toStdString();
  }
  for (const char* left : {"<script", "onload", "onclick", "javascript:", "<iframe", "<object", "<embed",
                           "<noscript", "<base", "http-equiv", "srcset", "<canvas"}) {
    EXPECT_FALSE(picture.contains(QString::fromLatin1(left), Qt::CaseInsensitive))
        << left << "\n" << picture.toStdString();
  }
  // The written document itself is untouched.
  EXPECT_EQ(runIn(page, QStringLiteral("document.getElementsByTagName('script').length + ' ' + "
                                       "document.getElementsByTagName('canvas').length"),
                  QWebEngineScript::MainWorld),
            QStringLiteral("2 1"));
}

// Text a page hid markup in, which a copy of the document's markup brings
// back as elements: raw text (xmp, noembed, noframes, plaintext) and a
// style sheet's string holding "</style>" (written escaped, given back
// whole by the style sheet). The picture, as the tab shows it, has none of
// them: no script, handler, refresh, frame, base, plug-in or link.
TEST(BrowserWrittenSnapshot, MarkupHiddenInTextStaysText) {
  registerBrowserSnapshotScheme();
  QWebEngineProfile profile;  // off the record
  auto* store = new BrowserSnapshotStore(&profile);
  QWebEnginePage page(&profile);
  const QString active = QStringLiteral(
      "<script>document.title = 'ran'</script><img src=\"x\" onerror=\"document.title = 'ran'\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=http://0.0.0.0:3/\"><iframe src=\"http://0.0.0.0:3/\"></iframe>"
      "<base href=\"http://0.0.0.0:3/\"><object data=\"http://0.0.0.0:3/\"></object>"
      "<link rel=\"preconnect\" href=\"http://0.0.0.0:3/\">");
  QString escaped = QStringLiteral("</style>") + active;  // as a CSS string
  escaped.replace(QLatin1Char('<'), QStringLiteral("\\3c ")).replace(QLatin1Char('"'), QStringLiteral("\\22 "));
  ASSERT_NO_FATAL_FAILURE(loadPage(
      page, QStringLiteral("<html><head><title>T</title><style>p::after { content: \"%1\"; }</style></head>"
                           "<body><p>shown</p><xmp>%2</xmp><noembed>%2</noembed><noframes>%2</noframes>"
                           "<plaintext>%2")
                .arg(escaped, active)));
  ASSERT_EQ(runIn(page, QStringLiteral("document.getElementsByTagName('xmp')[0].textContent"),
                  QWebEngineScript::MainWorld),
            active);
  ASSERT_TRUE(runIn(page, QStringLiteral("document.styleSheets[0].cssRules[0].cssText"), QWebEngineScript::MainWorld)
                  .contains(QStringLiteral("</style><script>")));

  const QString markup = runIn(page, browserSnapshotScript(), QWebEngineScript::ApplicationWorld);
  BrowserSnapshotPage picture(&profile, *store, markup, [](const QUrl&) {}, nullptr);
  bool shown = false;
  QObject::connect(&picture, &QWebEnginePage::loadFinished, [&shown](bool ok) { shown = ok; });
  ASSERT_TRUE(browserWaitFor([&] { return shown; }, kWaitMs)) << markup.toStdString();
  EXPECT_EQ(runIn(picture, QStringLiteral(
                "[document.title, document.querySelectorAll('script, iframe, frame, object, embed, base, link, "
                "meta[http-equiv=refresh], xmp, noembed, noframes, plaintext, img').length,"
                " Array.prototype.filter.call(document.querySelectorAll('*'), function (element) {"
                "   return Array.prototype.some.call(element.attributes, function (a) { return /^on/i.test(a.name); });"
                " }).length, document.getElementsByTagName('style').length,"
                " document.body.textContent.split('<script>').length - 1].join(' ')"),
                  QWebEngineScript::ApplicationWorld),
            QStringLiteral("T 0 0 1 2"))
      << markup.toStdString();
}

}  // namespace
}  // namespace quenvex::screens::test
