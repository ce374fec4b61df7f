#pragma once
// A window a page opened (a new tab) waits without a view until it shows a
// document of its own. Qt WebEngine 6.4 takes the whole program down when a
// view shows the first, empty document of such a window after a script wrote
// into it (window.open('') then document.write, as print previews and report
// pop-ups do). So:
// - a window that navigates gets its view as its navigation starts;
// - a window that stays on its first document gets, once the engine has
//   finished it, a copy of what was written as a document of its own, under
//   the address of the page that opened it (whose origin and base the empty
//   document had), and its view with that.
#include <functional>

#include <QObject>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace quenvex::screens {

class BrowserOpenedWindow : public QObject {
  Q_OBJECT
 public:
  // Lives as long as `page`; `showInView` runs once, a turn after the
  // moment is right.
  BrowserOpenedWindow(QWebEnginePage* page, QUrl openerUrl, std::function<void()> showInView);

  // The first document of a new window: no address yet, or about:blank.
  static bool isFirstDocument(const QUrl& url);

 private:
  void onLoading(const QWebEngineLoadingInfo& info);
  void copyIntoOwnDocument();
  void show();

  QWebEnginePage* page_;
  QUrl openerUrl_;
  std::function<void()> showInView_;
  bool copying_ = false;
  bool shown_ = false;
};

}  // namespace quenvex::screens
