// The picture of a written document: what it keeps of the document as it
// stands, and what it leaves out because it could run or load something,
// even where the page hid it in text that a copy of its markup would bring
// back as elements.
#include "screens/browser/browser_written_snapshot.h"

#include <memory>
#include <optional>

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "browser_test_support.h"
#include "screens/browser/browser_opened_window.h"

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

// A web server on loopback that answers /picture.html with the markup it is
// given, anything else with 404, and writes down every path it is asked for.
class PictureServer {
 public:
  PictureServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
      }
    });
  }
  bool listening() const { return server_.isListening(); }
  QUrl address(const char* path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
  }
  QByteArray markup;
  QStringList asked;

 private:
  void answer(QTcpSocket* socket) {
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    const QString path = QString::fromLatin1(request.left(request.indexOf("\r\n")).split(' ').value(1));
    asked.append(path);
    const QByteArray body = path == QStringLiteral("/picture.html") ? markup : QByteArray();
    socket->write((body.isEmpty() ? QByteArrayLiteral("HTTP/1.1 404 Not Found\r\n")
                                  : QByteArrayLiteral("HTTP/1.1 200 OK\r\n")) +
                  "Content-Type: text/html;charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
  }
  QTcpServer server_;
};

// The heads of every rule of the document's style sheets, one a line.
constexpr char kRuleHeads[] = R"js((function () {
  var heads = [];
  var walk = function (rules) {
    Array.prototype.forEach.call(rules, function (rule) {
      heads.push([rule.constructor.name, rule.selectorText, rule.name, rule.conditionText, rule.keyText, rule.href,
                  rule.media && rule.media.mediaText].join(' '));
      if (rule.cssRules) walk(rule.cssRules);
    });
  };
  Array.prototype.forEach.call(document.styleSheets, function (sheet) { walk(sheet.cssRules); });
  return heads.join('\n');
})())js";

struct HostileStyleCase {
  const char* name;
  const char* style;
  // Whether the picture holds every rule the page held (else it leaves some out).
  bool whole;
};

void PrintTo(const HostileStyleCase& c, std::ostream* out) { *out << c.name; }

class HostileStyleTest : public testing::TestWithParam<HostileStyleCase> {};

// Style whose names, conditions or selectors, as the engine gives them back,
// hold what would end a rule and start another (an @import of the server's,
// say) or end the style element. The picture's markup, loaded as a page of
// a server with scripts on and no content policy, asks the server for
// nothing, runs nothing and reads no rule the page did not hold; a rule
// that reads back as itself is kept.
TEST_P(HostileStyleTest, PictureMarkupLoadsAndRunsNothingOnItsOwn) {
  QWebEngineProfile profile;  // off the record
  QWebEnginePage page(&profile);
  ASSERT_NO_FATAL_FAILURE(loadPage(
      page,
      QStringLiteral(
          "<html><head><title>T</title><style>%1</style></head><body><p class=\"c\">shown</p></body></html>")
          .arg(QString::fromUtf8(GetParam().style))));
  const QStringList held =
      runIn(page, QString::fromLatin1(kRuleHeads), QWebEngineScript::MainWorld).split(QLatin1Char('\n'));

  PictureServer server;
  ASSERT_TRUE(server.listening());
  server.markup = runIn(page, browserSnapshotScript(), QWebEngineScript::ApplicationWorld).toUtf8();
  QWebEnginePage picture(&profile);
  picture.settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  bool loaded = false;
  QObject::connect(&picture, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
  picture.load(server.address("/picture.html"));
  ASSERT_TRUE(browserWaitFor([&] { return loaded; }, kWaitMs)) << server.markup.toStdString();
  // What the picture asks for after its load (a font once laid out) is
  // asked before this last request.
  runIn(picture,
        QStringLiteral("document.body.offsetWidth;"
                       "document.fonts.ready.then(function () { new Image().src = '/last'; }); 1"),
        QWebEngineScript::ApplicationWorld);
  ASSERT_TRUE(browserWaitFor([&] { return server.asked.contains(QStringLiteral("/last")); }, kWaitMs))
      << server.asked.join(QLatin1Char(' ')).toStdString();

  EXPECT_EQ(server.asked.join(QLatin1Char(' ')).toStdString(), "/picture.html /last")
      << server.markup.toStdString();
  EXPECT_EQ(runIn(picture, QStringLiteral("document.title + ' ' + document.scripts.length"),
                  QWebEngineScript::ApplicationWorld),
            QStringLiteral("T 0"));
  const QStringList read = runIn(picture, QString::fromLatin1(kRuleHeads), QWebEngineScript::ApplicationWorld)
                               .split(QLatin1Char('\n'));
  for (const QString& head : read) {
    EXPECT_TRUE(head.isEmpty() || held.contains(head)) << head.toStdString() << "\n"
                                                       << server.markup.toStdString();
  }
  if (GetParam().whole) {
    EXPECT_EQ(read.join(QLatin1Char('\n')).toStdString(), held.join(QLatin1Char('\n')).toStdString())
        << server.markup.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    BrowserWrittenSnapshot, HostileStyleTest,
    testing::Values(
        HostileStyleCase{"KeyframesName",
                         R"(@keyframes k\;\@import\ \"\/keyframes\"\;z { from { color: red } })", true},
        HostileStyleCase{"LayerName", R"(@layer l\;\@import\ \"\/layer\"\;z { .c { color: red } })", true},
        HostileStyleCase{
            "LayerNameEndingTheStyle",
            R"(@layer \3c \/style\3e \3c script\3e document\.title\=1\3c \/script\3e { .c { color: red } })",
            true},
        HostileStyleCase{
            "CounterStyleName",
            R"(@counter-style c\;\@import\ \"\/counter-style\"\;z { system: cyclic; symbols: a; })", false},
        HostileStyleCase{"FontFeatureValuesName",
                         R"(@font-feature-values F\;\@import\ \"\/features\"\;z { @styleset { nice: 12; } })",
                         false},
        HostileStyleCase{"MediaTypeClosingTheRule",
                         R"(@media \}\@import\ \"\/media\"\;x { .c { color: red } })", false},
        HostileStyleCase{"MediaTypeEndingTheRule",
                         R"(@media \;\@import\ \"\/media-end\"\;x { .c { color: red } })", false},
        HostileStyleCase{"MediaTypeOpeningABlock",
                         R"(@media screen, \{x { .c { color: red } } .c { color: blue })", false},
        HostileStyleCase{
            "SupportsCondition",
            R"(@supports (--x: \;\}\@import\ \"\/supports\"\;) and (x: "};@import '/s';") { .c { color: red } })",
            true},
        HostileStyleCase{
            "SupportsComment",
            R"(@supports (color: red) /* } @import "/supports-comment"; */ { .c { color: red } })", false},
        HostileStyleCase{"SelectorEscapes",
                         R"(.a\;\@import\ \"\/selector\"\;z\{\}\/\*, .c\3c \/style\3e  { color: red })",
                         true},
        HostileStyleCase{
            "SelectorEndingTheStyle",
            R"([title="\3c/style>\3cscript>document.title=1;fetch('/script')\3c/script>"] { color: red })",
            true}),
    [](const testing::TestParamInfo<HostileStyleCase>& info) { return std::string(info.param.name); });

// What the page showed of a form's buttons and of formulas: a submit or
// reset button without a value of its own with the engine's words, an image
// button with its inlined picture, else with the words shown in its place
// (as a button), and a formula's text (this engine lays out no formulas; an
// annotation stands for one where there is one), in English and Persian.
TEST(BrowserWrittenSnapshot, KeepsButtonWordsAndFormulaTextAsShown) {
  registerBrowserSnapshotScheme();
  QWebEngineProfile profile;  // off the record
  auto* store = new BrowserSnapshotStore(&profile);
  QWebEnginePage page(&profile);
  ASSERT_NO_FATAL_FAILURE(loadPage(
      page,
      QStringLiteral(
          "<html><head><title>T</title></head><body><form><input type=\"submit\" id=\"submit\">"
          "<input type=\"reset\" id=\"reset\"><input type=\"image\" id=\"inlined\" alt=\"Pixel\" src=\"%1\">"
          "<input type=\"image\" id=\"alt\" alt=\"Go\" src=\"http://0.0.0.0:1/go.png\">"
          "<input type=\"image\" id=\"bare\" src=\"http://0.0.0.0:1/go.png\"></form>"
          "<p id=\"formula\">If <math><mi>x</mi><mo>=</mo><mn>2</mn></math> then</p>"
          "<p id=\"annotated\">so <math><semantics><mrow><msup><mi>y</mi><mn>2</mn></msup></mrow>"
          "<annotation encoding=\"TeX\">y^2</annotation></semantics></math> holds</p>"
          "<p id=\"persian\" dir=\"rtl\" lang=\"fa\">اگر <math><mi>x</mi><mo>=</mo><mn>۲</mn></math> باشد</p>"
          "</body></html>")
          .arg(QString::fromLatin1(kPixel))));
  const QString shown = QStringLiteral(
      "['submit', 'reset', 'inlined'].map(function (id) {"
      "  var element = document.getElementById(id);"
      "  return element.offsetWidth + 'x' + element.offsetHeight;"
      "}).concat(['formula', 'annotated', 'persian'].map(function (id) {"
      "  return document.getElementById(id).innerText;"
      "})).join('\\n')");
  const QString asShown = runIn(page, shown, QWebEngineScript::MainWorld);
  ASSERT_TRUE(asShown.contains(QStringLiteral("If x=2 then"))) << asShown.toStdString();

  const QString markup = runIn(page, browserSnapshotScript(), QWebEngineScript::ApplicationWorld);
  BrowserSnapshotPage picture(&profile, *store, markup, [](const QUrl&) {}, nullptr);
  QWebEngineView view;
  view.setPage(&picture);
  view.resize(480, 200);
  view.show();
  ASSERT_NO_FATAL_FAILURE(waitShown(picture, markup));
  EXPECT_EQ(runIn(picture, shown, QWebEngineScript::ApplicationWorld).toStdString(), asShown.toStdString())
      << markup.toStdString();
  EXPECT_EQ(
      runIn(picture,
            QStringLiteral("var alt = document.getElementById('alt'), bare = document.getElementById('bare');"
                           "[alt.type, alt.value, bare.type, bare.hasAttribute('value'),"
                           " bare.offsetWidth === document.getElementById('submit').offsetWidth].join(' ')"),
            QWebEngineScript::ApplicationWorld)
          .toStdString(),
      "submit Go submit false true")
      << markup.toStdString();

  // As a user sees it.
  const auto drawn = [&view] {
    const QImage image = view.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 64) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(browserWaitFor(drawn, kWaitMs));
  const QString folder = browserWebPath("shots");
  QDir().mkpath(folder);
  view.grab().save(folder + QStringLiteral("/browser_written_picture_buttons_formulas.png"));
}

QVariant runValueIn(QWebEnginePage& page, const QString& script) {
  QVariant result;
  bool done = false;
  page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  browserWaitFor([&] { return done; }, kWaitMs);
  return result;
}

// The look at a written window carries its picture once the document is
// closed, and only then.
TEST(BrowserWrittenSnapshot, TheLookAtAClosedDocumentCarriesItsPicture) {
  QWebEngineProfile profile;  // off the record
  QWebEnginePage page(&profile);
  bool loaded = false;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
  page.load(QUrl(QStringLiteral("about:blank")));
  ASSERT_TRUE(browserWaitFor([&] { return loaded; }, kWaitMs));
  runIn(page, QStringLiteral("document.open(); document.write('<p>one</p>'); 1"),
        QWebEngineScript::MainWorld);
  const QVariantList open = runValueIn(page, browserWritingStateAndPictureScript()).toList();
  ASSERT_EQ(open.size(), 1);
  EXPECT_TRUE(open[0].toString().startsWith(QStringLiteral("loading written ")))
      << open[0].toString().toStdString();
  runIn(page, QStringLiteral("document.close(); 1"), QWebEngineScript::MainWorld);
  const QVariantList closed = runValueIn(page, browserWritingStateAndPictureScript()).toList();
  ASSERT_EQ(closed.size(), 2);
  EXPECT_TRUE(closed[0].toString().startsWith(QStringLiteral("complete written ")))
      << closed[0].toString().toStdString();
  EXPECT_TRUE(closed[1].toString().contains(QStringLiteral("<p>one</p>")))
      << closed[1].toString().toStdString();
}

// A picture taken as the document closes, before its load event, is taken
// again after it: what the load handler set (a field's value, no change to
// the document's nodes) is in the last picture.
TEST(BrowserWrittenSnapshot, TheLastPictureOfAClosedWindowShowsWhatItsLoadHandlerSet) {
  QWebEngineProfile profile;  // off the record
  BrowserWebPage page(&profile, nullptr);
  QStringList pictures;
  new BrowserOpenedWindow(
      &page,
      {.page = [] {}, .making = [] {}, .picture = [&pictures](const QString& html) { pictures << html; }});
  bool loaded = false;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
  page.load(QUrl(QStringLiteral("about:blank")));
  ASSERT_TRUE(browserWaitFor([&] { return loaded; }, kWaitMs));
  // Writing a big report takes a while: a look at the window asked
  // meanwhile may run right after the script, before the load event.
  runIn(page,
        QStringLiteral(
            "document.open(); document.write('<style>p { margin: 0; }</style><input id=\"field\" "
            "value=\"written\">' +"
            " '<p>line of the report</p>'.repeat(100000));"
            " addEventListener('load', function () { document.getElementById('field').value = 'loaded'; });"
            " document.close(); 1"),
        QWebEngineScript::MainWorld);
  const auto last = [&pictures] { return pictures.isEmpty() ? QString() : pictures.last(); };
  ASSERT_TRUE(
      browserWaitFor([&] { return last().contains(QStringLiteral("value=\"loaded\"")); }, kWaitMs * 3))
      << pictures.size() << " pictures, the last: " << last().left(200).toStdString();
}

}  // namespace
}  // namespace quenvex::screens::test
