#pragma once
// One tab of the browser: its web view (once made) and what the page shows of it.
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebEnginePage;
class QWebEngineView;

namespace quenvex::screens {

struct BrowserTab {
  // Tells the tab apart for its whole life (indices move as tabs close);
  // a new key means a new web view.
  int key = 0;
  // What the web view first loads; empty for a tab a page opened as a new
  // window, which the engine navigates itself.
  QUrl initialUri;
  // Null until the tab's web view exists.
  QPointer<QWebEngineView> controller;
  // The page the engine filled for a window a page opened, while it waits
  // for its web view (which may show a picture of what a script wrote into
  // it meanwhile); null once the view shows the page itself.
  QPointer<QWebEnginePage> openedPage;
  // A picture of that page still loading, out of sight: it takes the view's
  // place once loaded (until then the tab shows the one before, or says one
  // is being made).
  QPointer<QWebEngineView> pictureView;
  // Something was written into the page of an opened window and its first
  // picture is being made: the tab says so.
  bool pictureInMaking = false;
  // A page opened this tab as a new window: its script may close it.
  bool openedByPage = false;
  QString url;
  QString title;
  bool canGoBack = false;
  bool canGoForward = false;
  bool isLoading = false;
  double progress = 0.0;  // 0..1
  std::optional<QString> errorMessage;
  // The engine refused the data: page this tab was sent to; the banner says so.
  bool dataPageRefused = false;
  QByteArray thumbnail;  // JPEG; empty when none was taken
};

}  // namespace quenvex::screens
