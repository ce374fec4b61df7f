#include "screens/browser/browser_opened_window.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace quenvex::screens {

BrowserOpenedWindow::BrowserOpenedWindow(QWebEnginePage* page, QUrl openerUrl, std::function<void()> showInView)
    : QObject(page), page_(page), openerUrl_(std::move(openerUrl)), showInView_(std::move(showInView)) {
  connect(page, &QWebEnginePage::loadingChanged, this, &BrowserOpenedWindow::onLoading);
}

bool BrowserOpenedWindow::isFirstDocument(const QUrl& url) {
  return url.isEmpty() || url == QUrl(QStringLiteral("about:blank"));
}

void BrowserOpenedWindow::onLoading(const QWebEngineLoadingInfo& info) {
  if (shown_) return;
  const bool finished = info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
  if (copying_) {
    // The copy's document is on screen only once its load is over; a copy
    // the engine refuses (one past its size limit) leaves the window as it
    // is, without a view.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) show();
  } else if (!isFirstDocument(info.url())) {
    show();
  } else if (finished) {
    copyIntoOwnDocument();
  }
}

void BrowserOpenedWindow::copyIntoOwnDocument() {
  copying_ = true;
  QPointer<BrowserOpenedWindow> self(this);
  page_->toHtml([self](const QString& html) {
    if (self) self->page_->setHtml(html, self->openerUrl_);
  });
}

void BrowserOpenedWindow::show() {
  shown_ = true;
  // Not inside the engine's own signal.
  QTimer::singleShot(0, this, [this] { showInView_(); });
}

}  // namespace quenvex::screens
