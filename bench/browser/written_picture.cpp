// quenvex-bench-written-picture [--megabytes N] [--runs N]: a report of N MB
// (sections of paragraphs and a table, a style sheet) is written into a
// window's first document in one write and closed, as a report pop-up does;
// the window is watched as a tab's opened window is, and its picture is shown
// in a view of a tab's size. The floor, in the same run: the same document
// loaded from a file as an ordinary page in a view of the same size. Prints,
// a run each, the seconds from the close to the picture loaded and from the
// load's start to the page shown; then the medians and, last, their ratio.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "screens/browser/browser_opened_window.h"
#include "screens/browser/browser_web_page.h"
#include "screens/browser/browser_web_view_config.h"
#include "screens/browser/browser_written_snapshot.h"

namespace {

using namespace quenvex::screens;

constexpr int kLongestMs = 600000;
// A tab's web area on a 1280 x 900 window.
constexpr int kWidth = 900;
constexpr int kHeight = 720;

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
bool waitFor(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

// A report of about `megabytes` MB (some 10,000 paragraphs a MB): a style
// sheet, then sections of a heading, forty paragraphs and a table of eight
// rows. No quote or backslash, so it
// fits a script's string as it stands.
QByteArray report(int megabytes) {
  const qsizetype size = qsizetype(megabytes) * 1024 * 1024;
  QByteArray html;
  html.reserve(size + 4096);
  html +=
      "<!DOCTYPE html><html><head><meta charset=utf-8><title>Report</title><style>"
      "body { font-family: sans-serif; margin: 16px; } h2 { color: #224; border-bottom: 1px solid #99a; }"
      " p.line { margin: 4px 0; } table { border-collapse: collapse; margin: 8px 0; }"
      " th, td { border: 1px solid #ccc; padding: 2px 6px; } td.n { text-align: right; }"
      " tr:nth-child(even) { background: #f4f4f8; }</style></head><body><h1>Quarterly report</h1>";
  for (int section = 1; html.size() < size; ++section) {
    html += "<h2>Section " + QByteArray::number(section) + "</h2>";
    for (int line = 1; line <= 40; ++line) {
      html += "<p class=line>Line " + QByteArray::number(section) + '.' + QByteArray::number(line) +
              ": the figures were checked against the ledger.</p>";
    }
    html += "<table><tr><th>Item</th><th>Count</th><th>Amount</th><th>Share</th></tr>";
    for (int row = 1; row <= 8; ++row) {
      const int value = (section * 37 + row * 11) % 1000;
      html += "<tr><td>Item " + QByteArray::number(section) + '-' + QByteArray::number(row) +
              "</td><td class=n>" + QByteArray::number(value) + "</td><td class=n>" +
              QByteArray::number(value * 12.75, 'f', 2) + "</td><td class=n>" +
              QByteArray::number(value / 10.0, 'f', 1) + "%</td></tr>";
    }
    html += "</table>";
  }
  html += "</body></html>";
  return html;
}

// A view of a tab's size showing `page`, which it owns.
std::unique_ptr<QWebEngineView> viewOf(QWebEnginePage* page) {
  auto view = std::make_unique<QWebEngineView>();
  view->resize(kWidth, kHeight);
  page->setParent(view.get());
  view->setPage(page);
  view->show();
  return view;
}

// Waits until `page` has drawn a frame from now on (two animation frames:
// the second begins once the first is drawn); whether it did.
bool waitDrawn(QWebEnginePage& page) {
  bool drawn = false;
  const QString mark = QStringLiteral("quenvex-bench-drawn");
  const auto connection = QObject::connect(&page, &QWebEnginePage::titleChanged, [&](const QString& title) {
    if (title == mark) drawn = true;
  });
  page.runJavaScript(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                    " document.title = '%1'; }); });")
                         .arg(mark),
                     QWebEngineScript::ApplicationWorld);
  const bool done = waitFor([&] { return drawn; }, kLongestMs);
  QObject::disconnect(connection);
  return done;
}

// Seconds from the close of the written report to its picture shown, or a
// negative number when it did not show. As in a tab: the picture loads in a
// view out of sight, which shows once the page has loaded, and the picture
// is shown once drawn there.
double timePicture(QWebEngineProfile& profile, BrowserSnapshotStore& store, const QByteArray& markup) {
  BrowserWebPage written(&profile, nullptr);
  QElapsedTimer sinceClose;
  std::unique_ptr<QWebEngineView> view;
  bool shown = false;
  new BrowserOpenedWindow(
      &written, {.page = [] {},
                 .making = [] {},
                 .picture = [&](const QString& html) {
                   auto* picture = new BrowserSnapshotPage(&profile, store, html, [](const QUrl&) {}, nullptr);
                   QObject::connect(picture, &QWebEnginePage::loadFinished, [&view](bool) { view->show(); });
                   QObject::connect(picture, &BrowserSnapshotPage::drawn, [&shown] { shown = true; });
                   view = viewOf(picture);
                   view->hide();
                 }});
  bool blank = false;
  QObject::connect(&written, &QWebEnginePage::loadFinished, [&blank](bool) { blank = true; });
  written.load(QUrl(QStringLiteral("about:blank")));
  if (!waitFor([&] { return blank; }, kLongestMs)) return -1;
  bool closed = false;
  written.runJavaScript(QStringLiteral("document.open(); document.write('") + QString::fromUtf8(markup) +
                            QStringLiteral("'); document.close(); 1"),
                        QWebEngineScript::MainWorld, [&](const QVariant&) {
                          sinceClose.start();
                          closed = true;
                        });
  if (!waitFor([&] { return closed; }, kLongestMs)) return -1;
  if (!waitFor([&] { return shown; }, kLongestMs)) return -1;
  return sinceClose.elapsed() / 1000.0;
}

// Seconds from the start of the report's load from `file` as an ordinary
// page to the page shown (loaded and drawn), or a negative number when it
// did not show.
double timePage(QWebEngineProfile& profile, const QString& file) {
  bool loaded = false;
  auto* page = makeBrowserWebPage(&profile, nullptr, nullptr);
  QObject::connect(page, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
  const std::unique_ptr<QWebEngineView> view = viewOf(page);
  QElapsedTimer sinceStart;
  sinceStart.start();
  page->load(QUrl::fromLocalFile(file));
  if (!waitFor([&] { return loaded; }, kLongestMs) || !waitDrawn(*page)) return -1;
  return sinceStart.elapsed() / 1000.0;
}

double median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  registerBrowserSnapshotScheme();
  QApplication app(argc, argv);
  QCommandLineParser options;
  options.addOption({QStringLiteral("megabytes"), QStringLiteral("size of the written report"),
                     QStringLiteral("N"), QStringLiteral("20")});
  options.addOption({QStringLiteral("runs"), QStringLiteral("how many times each"), QStringLiteral("N"),
                     QStringLiteral("3")});
  options.process(app);
  const int megabytes = std::max(1, options.value(QStringLiteral("megabytes")).toInt());
  const int runs = std::max(1, options.value(QStringLiteral("runs")).toInt());

  const QByteArray markup = report(megabytes);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("report.html"));
  QFile out(file);
  if (!folder.isValid() || !out.open(QIODevice::WriteOnly) || out.write(markup) != markup.size()) {
    std::printf("cannot write the report\n");
    return 1;
  }
  out.close();

  QWebEngineProfile profile;  // off the record
  applyBrowserSettings(*profile.settings());
  auto* store = new BrowserSnapshotStore(&profile);
  std::vector<double> pictures;
  std::vector<double> pages;
  // In turn, so that a drift of the machine's speed touches both alike.
  for (int run = 1; run <= runs; ++run) {
    const double picture = timePicture(profile, *store, markup);
    if (picture < 0) {
      std::printf("run %d: no picture\n", run);
      return 1;
    }
    std::printf("run %d: %.1f MB report written, picture shown %.2f s after the close\n", run,
                markup.size() / 1048576.0, picture);
    std::fflush(stdout);
    const double page = timePage(profile, file);
    if (page < 0) {
      std::printf("run %d: the page did not show\n", run);
      return 1;
    }
    std::printf("run %d: the same report as a page, shown %.2f s after the load's start\n", run, page);
    std::fflush(stdout);
    pictures.push_back(picture);
    pages.push_back(page);
  }
  const double picture = median(pictures);
  const double page = median(pages);
  std::printf("median picture %.2f s, page %.2f s\n", picture, page);
  std::printf("ratio %.2f\n", picture / page);
  return 0;
}
