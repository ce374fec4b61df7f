// The picture of a written document: what it keeps of the document as it
// stands, and what it leaves out because it could run or load something,
// even where the page hid it in text that a copy of its markup would bring
// back as elements.
#include "screens/browser/browser_written_snapshot.h"

#include <memory>
#include <optional>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "browser_test_support.h"

namespace quenvex::screens::test {
namespace {

// A last guard on a page's load or script: a loaded machine's web engine
// can take tens of seconds.
constexpr int kWaitMs = 60000;
// A picture of 2 by 2 pixels.
constexpr char kPixel[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgaGAAIQgFAA4OAgFhGn2EAAAAAElFTkSuQmCC";

// The script's result; the reply is kept apart from this frame, as it may
// come after the wait gave up.
QString runIn(QWebEnginePage& page, const QString& script, quint32 world) {
  auto result = std::make_shared<std::optional<QString>>();
  page.runJavaScript(script, world, [result](const QVariant& value) { *result = value.toString(); });
  browserWaitFor([&] { return result->has_value(); }, kWaitMs);
  return result->value_or(QString());
}

// Loads `html` as a page of http://0.0.0.0:1/ and waits until it has loaded.
void loadPage(QWebEnginePage& page, const QString& html) {
  bool loaded = false;
  QObject context;  // ends the connection with this frame
  QObject::connect(&page, &QWebEnginePage::loadFinished, &context, [&loaded](bool) { loaded = true; });
  page.setHtml(html, QUrl(QStringLiteral("http://0.0.0.0:1/page.html")));
  ASSERT_TRUE(browserWaitFor([&] { return loaded; }, kWaitMs));
}

// Waits until the picture page has shown `markup`.
void waitShown(BrowserSnapshotPage& picture, const QString& markup) {
  bool shown = false;
  QObject context;  // ends the connection with this frame
  QObject::connect(&picture, &QWebEnginePage::loadFinished, &context, [&shown](bool ok) { shown = ok; });
  ASSERT_TRUE(browserWaitFor([&] { return shown; }, kWaitMs)) << markup.toStdString();
}

TEST(BrowserWrittenSnapshot, KeepsTheDocumentAsItStandsAndLeavesOutWhatCouldRunOrLoad) {
  QWebEngineProfile profile;  // off the record
  QWebEnginePage page(&profile);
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
                   .arg(QString::fromLatin1(kPixel))));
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
  ASSERT_NO_FATAL_FAILURE(waitShown(picture, markup));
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

// Style that points elsewhere, however the page spelled it: in a sheet, a
// rule added by script, a style attribute, escaped, through a custom
// property, as @import, image-set or a font. The picture, as the tab shows
// it, holds no address but data: images, in its markup or its style sheets,
// and keeps the rest of the style.
TEST(BrowserWrittenSnapshot, StyleHoldsNoAddressButDataImages) {
  registerBrowserSnapshotScheme();
  QWebEngineProfile profile;  // off the record
  auto* store = new BrowserSnapshotStore(&profile);
  QWebEnginePage page(&profile);
  ASSERT_NO_FATAL_FAILURE(loadPage(
      page,
      QStringLiteral(
          "<html><head><title>T</title><style>"
          "@import url(http://0.0.0.0:3/a.css); @import \"http://0.0.0.0:3/b.css\";"
          "p { color: red; background: url(http://0.0.0.0:3/p.png) }"
          ".e { background-image: u\\72l(http://0.0.0.0:3/e.png) }"
          ".f { background-image: \\75 rl(http://0.0.0.0:3/f.png) }"
          ".s { background-image: -webkit-image-set(url(http://0.0.0.0:3/s.png) 1x, \"http://0.0.0.0:3/t.png\" 2x) }"
          ".v { --a: url(http://0.0.0.0:3/v.png); --b: u\\72l(http://0.0.0.0:3/w.png); background-image: var(--a) }"
          ".c { cursor: url(http://0.0.0.0:3/c.cur), auto; list-style: square url(http://0.0.0.0:3/l.png) }"
          "@media screen { .m { color: green; border-image: url(http://0.0.0.0:3/m.png) 30 } }"
          "@font-face { font-family: F; src: url(http://0.0.0.0:3/f.woff), local(Arial) }"
          ".d { background-image: url(%1) }"
          "</style><style type=\"text/plain\">.x { background: url(http://0.0.0.0:3/x.png) }</style></head>"
          "<body><p style=\"color: blue; background: url(http://0.0.0.0:3/sp.png)\">shown</p>"
          "<div style=\"background-image: u\\72l(http://0.0.0.0:3/sd.png)\" class=\"d\">d</div></body></html>")
          .arg(QString::fromLatin1(kPixel))));
  ASSERT_EQ(runIn(page, QStringLiteral(
                "var sheet = document.styleSheets[0];"
                "sheet.insertRule('.i { background: url(http://0.0.0.0:3/i.png) }', sheet.cssRules.length);"
                "sheet.insertRule('@import url(http://0.0.0.0:3/i.css);', 0); 'added'"),
                  QWebEngineScript::MainWorld),
            QStringLiteral("added"));

  const QString markup = runIn(page, browserSnapshotScript(), QWebEngineScript::ApplicationWorld);
  BrowserSnapshotPage picture(&profile, *store, markup, [](const QUrl&) {}, nullptr);
  ASSERT_NO_FATAL_FAILURE(waitShown(picture, markup));
  // Every address in the markup and the sheets as the picture read them;
  // then what of the style still shows.
  EXPECT_EQ(runIn(picture, QStringLiteral(
                "var texts = [document.documentElement.outerHTML];"
                "Array.prototype.forEach.call(document.styleSheets, function (sheet) {"
                "  Array.prototype.forEach.call(sheet.cssRules, function (rule) { texts.push(rule.cssText); });"
                "});"
                "var style = function (selector, name) {"
                "  return getComputedStyle(document.querySelector(selector)).getPropertyValue(name);"
                "};"
                "[texts.join('\\n').match(/url\\((?!\"data:image\\/)|image-set|@import|0\\.0\\.0\\.0:3/gi) || [],"
                " style('p', 'color'), style('div', 'background-image').slice(0, 27)].join(' ')"),
                  QWebEngineScript::ApplicationWorld)
                .toStdString(),
            " rgb(0, 0, 255) url(\"data:image/png;base64,")
      << markup.toStdString();
  for (const char* kept : {"p { color: red;", "@media screen { .m { color: green;"}) {
    EXPECT_TRUE(markup.contains(QString::fromLatin1(kept))) << kept << "\n" << markup.toStdString();
  }
}

}  // namespace
}  // namespace quenvex::screens::test
