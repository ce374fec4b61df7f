#pragma once
// A window a page opened (a new tab) waits without a view until it shows a
// document of its own. Qt WebEngine 6.4 takes the whole program down when a
// view shows the first, empty document of such a window after a script wrote
// into it (window.open('') then document.write, as print previews and report
// pop-ups do). So:
// - a window that navigates gets its view once another document has taken
//   the first one's place (a script may write into the first document at
//   any time, even while the window loads another address);
// - a window that stays on its first document keeps it, without a view,
//   under its own origin; once writing into it is done (the document closed,
//   or quiet for a moment) the tab shows a still picture of it
//   (browser_written_snapshot.h), taken again if more is written before the
//   document is closed.
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace quenvex::screens {

class BrowserOpenedWindow : public QObject {
  Q_OBJECT
 public:
  struct Shows {
    // The page itself, in a view: it left its first document.
    std::function<void()> page;
    // Something was written into the first document: a picture of it is
    // being made.
    std::function<void()> making;
    // A picture of the written first document, as markup.
    std::function<void(const QString& html)> picture;
  };
  // Lives as long as `page`; each of `shows` runs a turn after its moment,
  // `making` and `page` at most once, and no picture after `page`; a later
  // picture replaces the one before.
  BrowserOpenedWindow(QWebEnginePage* page, Shows shows);

  // The first document of a new window: no address yet, or about:blank.
  static bool isFirstDocument(const QUrl& url);

 private:
  void onLoading(const QWebEngineLoadingInfo& info);
  void checkCommitted();
  void checkWriting();
  void onWritingState(const QString& state, const QVariant& picture);
  void takePicture();
  void showPicture(const QString& markup);
  void show();
  // Runs `shown` a turn later; unless `onceShown`, only while the page has
  // not shown.
  void later(const std::function<void()>& shown, bool onceShown = false);

  QWebEnginePage* page_;
  Shows shows_;
  QTimer poll_;
  QElapsedTimer watched_;  // since the first document was finished
  QElapsedTimer written_;  // since something was first seen written
  QElapsedTimer changed_;  // since what is written last changed
  QString shape_;
  bool asking_ = false;
  bool navigating_ = false;   // a navigation away from the first document started
  bool pictured_ = false;     // the picture shows what is written now
  bool provisional_ = false;  // it was taken as the document closed: taken again once
  QString early_;             // that picture's markup
  bool finished_ = false;     // no more pictures
  bool shown_ = false;
};

}  // namespace quenvex::screens
