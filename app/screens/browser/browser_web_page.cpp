#include "screens/browser/browser_web_page.h"

#include <chrono>

#include <QPointer>
#include <QTimer>

namespace quenvex::screens {
namespace {

constexpr std::chrono::seconds kNoNavigationLimit{30};

// Stands in for the new window just long enough to learn where it goes:
// its first navigation is stopped and loaded in the tab's own page instead,
// which keeps that page's history (Back returns to the link).
class NewWindowCatcher : public QWebEnginePage {
 public:
  NewWindowCatcher(QWebEngineProfile* profile, QWebEnginePage* tabPage)
      : QWebEnginePage(profile, tabPage), tabPage_(tabPage) {
    // A window that never goes anywhere (a script writing into a blank one)
    // is not kept: nobody can see it.
    QTimer::singleShot(kNoNavigationLimit, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || url.isEmpty() || url.scheme() == QStringLiteral("about")) return true;
    if (!handedOver_) {
      handedOver_ = true;
      if (tabPage_) tabPage_->load(url);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWebEnginePage> tabPage_;
  bool handedOver_ = false;
};

}  // namespace

BrowserWebPage::BrowserWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

QWebEnginePage* BrowserWebPage::createWindow(WebWindowType) { return new NewWindowCatcher(profile(), this); }

}  // namespace quenvex::screens
