// quenvex-bench-written-picture [--megabytes N] [--runs N]: a window's first
// document is written N MB of markup (most of it hidden text, in one write)
// and closed, as a report pop-up is; the window is watched as a tab's opened
// window is, and its picture is shown in a view. Prints, a run, the seconds
// from the close to the picture shown (its page loaded in the view), and the
// median of the runs.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "screens/browser/browser_opened_window.h"
#include "screens/browser/browser_web_page.h"
#include "screens/browser/browser_written_snapshot.h"

namespace {

using namespace quenvex::screens;

constexpr int kLongestMs = 300000;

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

// Seconds from the close of an N MB written document to its picture shown,
// or a negative number when it did not show.
double timeOnePicture(QWebEngineProfile& profile, BrowserSnapshotStore& store, int megabytes) {
  BrowserWebPage written(&profile, nullptr);
  QElapsedTimer sinceClose;
  std::unique_ptr<QWebEngineView> view;
  bool shown = false;
  new BrowserOpenedWindow(
      &written, {.page = [] {},
                 .making = [] {},
                 .picture = [&](const QString& html) {
                   auto* picture = new BrowserSnapshotPage(&profile, store, html, [](const QUrl&) {}, nullptr);
                   view = std::make_unique<QWebEngineView>();
                   view->resize(900, 720);
                   picture->setParent(view.get());
                   QObject::connect(picture, &QWebEnginePage::loadFinished, [&shown](bool ok) { shown = ok; });
                   view->setPage(picture);
                   view->show();
                 }});
  bool blank = false;
  QObject::connect(&written, &QWebEnginePage::loadFinished, [&blank](bool) { blank = true; });
  written.load(QUrl(QStringLiteral("about:blank")));
  if (!waitFor([&] { return blank; }, kLongestMs)) return -1;
  bool closed = false;
  written.runJavaScript(QStringLiteral("document.open(); document.write('<title>Big</title><p>a big page</p><div hidden>' +"
                                       " 'word '.repeat(%1) + '</div>'); document.close(); 1")
                            .arg(megabytes * 1024 * 1024 / 5),
                        QWebEngineScript::MainWorld, [&](const QVariant&) {
                          sinceClose.start();
                          closed = true;
                        });
  if (!waitFor([&] { return closed; }, kLongestMs)) return -1;
  if (!waitFor([&] { return shown; }, kLongestMs)) return -1;
  return sinceClose.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  registerBrowserSnapshotScheme();
  QApplication app(argc, argv);
  QCommandLineParser options;
  options.addOption({QStringLiteral("megabytes"), QStringLiteral("size of the written document"), QStringLiteral("N"),
                     QStringLiteral("20")});
  options.addOption({QStringLiteral("runs"), QStringLiteral("how many times"), QStringLiteral("N"), QStringLiteral("3")});
  options.process(app);
  const int megabytes = options.value(QStringLiteral("megabytes")).toInt();
  const int runs = options.value(QStringLiteral("runs")).toInt();

  QWebEngineProfile profile;  // off the record
  auto* store = new BrowserSnapshotStore(&profile);
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const double took = timeOnePicture(profile, *store, megabytes);
    if (took < 0) {
      std::printf("run %d: no picture\n", run + 1);
      return 1;
    }
    std::printf("run %d: %d MB written, picture shown %.2f s after the close\n", run + 1, megabytes, took);
    std::fflush(stdout);
    seconds.push_back(took);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("median %.2f s (min %.2f, max %.2f)\n", seconds[seconds.size() / 2], seconds.front(), seconds.back());
  return 0;
}
