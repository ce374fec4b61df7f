#pragma once
// A tab's web page. The browser has one window: a link or a script that asks
// for a new window (target=_blank, window.open after a click) opens its
// address in this same page. Windows a script asks for without a click are
// refused by the engine before they reach here (scripts may not open windows).
#include <QWebEnginePage>

namespace quenvex::screens {

class BrowserWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit BrowserWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace quenvex::screens
