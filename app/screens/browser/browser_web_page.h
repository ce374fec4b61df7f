#pragma once
// A tab's web page. A link or a script that asks for a new window (target=
// _blank, a form posting to one, window.open after a click) gets a page from
// `openWindow`: the engine moves the new window's contents into it and
// navigates it itself, so a form's body, the referrer and the engine's own
// checks go with it. Windows a script asks for without a click are refused by
// the engine before they reach here (scripts may not open windows).
//
// A page sent to a data: address by a script of another page (window.open
// after a click) is refused by the engine before any load starts: only its
// console hears of it, and the page tells.
#include <functional>

#include <QWebEnginePage>

namespace quenvex::screens {

class BrowserWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // The page a new window of the given kind opens in, or null to refuse it.
  using WindowOpener = std::function<QWebEnginePage*(WebWindowType type)>;

  BrowserWebPage(QWebEngineProfile* profile, WindowOpener openWindow, QObject* parent = nullptr);

 signals:
  // The engine refused to show a data: address in this page.
  void dataPageRefused();

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  WindowOpener openWindow_;
};

}  // namespace quenvex::screens
