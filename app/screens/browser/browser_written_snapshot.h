#pragma once
// What a tab shows of a window a script wrote into. Qt WebEngine 6.4 takes
// the whole program down when a view shows the first document of such a
// window, so that document keeps running without a view, under its own
// origin, where its scripts ran once. The tab shows a still picture of it
// instead: the document as it stands (field values, canvas pictures and
// images of its own origin inlined), written out as markup of a fixed set of
// inert elements and attributes, every text escaped, so that it holds no
// script, handler, frame or plug-in, and its style no address but data:
// images, whatever the page wrote; served under a scheme of its own whose
// documents have an opaque origin (no site's cookies, storage or address),
// in a page whose scripts are off and whose content policy loads nothing
// from anywhere.
#include <functional>
#include <map>

#include <QPointer>
#include <QWebEngineUrlSchemeHandler>

#include "screens/browser/browser_web_page.h"

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace quenvex::screens {

// Makes the pictures' scheme known to the engine: once, before the engine's
// first object (later calls change nothing).
void registerBrowserSnapshotScheme();

// An address of the pictures' scheme.
bool isBrowserSnapshotAddress(const QUrl& url);

// The pictures of one profile, each under an address of its own with an
// unguessable name; only the page made to show a picture loads it (a page
// that asks for one, or a server that sends a tab there, is refused). Owned
// by the profile it serves.
class BrowserSnapshotStore : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit BrowserSnapshotStore(QWebEngineProfile* profile);

  QUrl add(const QString& html);
  void remove(const QUrl& url);
  // The next request for the picture at `url` is its own page's load.
  void expect(const QUrl& url);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  struct Picture {
    QByteArray markup;
    bool expected;
  };
  std::map<QString, Picture> pictures_;
};

// A page showing one picture, scripts off. A link followed in it is handed
// to `follow` (the written window goes there); it navigates nowhere itself.
// A link to a new window opens as the written page's own would (`openWindow`),
// but one to a part of the picture goes there in this page, as an in-page
// link does: a new window can show no picture.
class BrowserSnapshotPage : public BrowserWebPage {
  Q_OBJECT
 public:
  BrowserSnapshotPage(QWebEngineProfile* profile, BrowserSnapshotStore& store, const QString& html,
                      std::function<void(const QUrl&)> follow, WindowOpener openWindow);
  ~BrowserSnapshotPage() override;

  // Its first load is over (however it ended).
  bool loaded() const { return loaded_; }

 signals:
  // Once loaded, a view has drawn it: it shows whole. A big picture loads
  // faster out of sight (no frame is drawn of it half read), so its view
  // may be shown only once it has loaded.
  void drawn();

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // None: the engine asks newWindowRequested, with the address, in its place.
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  void onNewWindow(QWebEngineNewWindowRequest& request);
  void onLoaded(bool ok);
  void tellDrawn();

  QPointer<BrowserSnapshotStore> store_;
  QUrl address_;
  std::function<void(const QUrl&)> follow_;
  WindowOpener openWindow_;
  bool loaded_ = false;
  bool drawn_ = false;
};

// Run in the written document (the application's own script world, out of
// its scripts' reach).
// "<state> <written|empty> <changes>": the state is the document's
// readyState, or "images" while an image is still loading; the count of
// changes grows with what is written.
QString browserWritingStateScript();
// The document as markup for a picture (see the top of this file).
QString browserSnapshotScript();
// [state] as browserWritingStateScript gives it, or [state, picture] once the
// document is written and closed with no image still loading: the picture
// is taken in the same turn, before the engine's own work after the close
// (its load event lays out the whole document).
QString browserWritingStateAndPictureScript();

}  // namespace quenvex::screens
