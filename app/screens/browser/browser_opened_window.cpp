#include "screens/browser/browser_opened_window.h"

#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "screens/browser/browser_written_snapshot.h"

namespace quenvex::screens {
namespace {

constexpr int kPollMs = 200;
// Writing is done this long after the last change, though never closed. The
// opener is behind the new tab by then, and a hidden page's timers fire at
// most once a second: writing spread over timers has 1 s gaps.
constexpr qint64 kQuietMs = 2000;
// A document still changing this long after the first writing is taken as it stands.
constexpr qint64 kLongestWritingMs = 10000;
// A window nothing is written into this long is left as it is.
constexpr qint64 kLongestEmptyMs = 30000;

}  // namespace

BrowserOpenedWindow::BrowserOpenedWindow(QWebEnginePage* page, Shows shows)
    : QObject(page), page_(page), shows_(std::move(shows)) {
  connect(page, &QWebEnginePage::loadingChanged, this, &BrowserOpenedWindow::onLoading);
  // A navigation's document is in place before its load is over.
  connect(page, &QWebEnginePage::loadProgress, this, &BrowserOpenedWindow::checkCommitted);
  connect(page, &QWebEnginePage::urlChanged, this, &BrowserOpenedWindow::checkCommitted);
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &BrowserOpenedWindow::checkWriting);
}

bool BrowserOpenedWindow::isFirstDocument(const QUrl& url) {
  return url.isEmpty() || url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == QUrl(QStringLiteral("about:blank"));
}

void BrowserOpenedWindow::onLoading(const QWebEngineLoadingInfo& info) {
  if (shown_) return;
  if (!isFirstDocument(info.url())) {
    navigating_ = true;
    checkCommitted();
  } else if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && !finished_ && !poll_.isActive()) {
    watched_.start();
    poll_.start();
  }
}

// A script may write into the first document at any time, even while the
// window is being sent elsewhere: the view waits until another document has
// taken its place (a navigation that ends without one, refused or stopped,
// leaves it there). The current entry is the last committed one.
void BrowserOpenedWindow::checkCommitted() {
  if (shown_ || !navigating_) return;
  if (!isFirstDocument(page_->history()->currentItem().url())) show();
}

void BrowserOpenedWindow::checkWriting() {
  if (asking_) return;
  asking_ = true;
  QPointer<BrowserOpenedWindow> self(this);
  // Until a picture shows what is written, a closed document's picture
  // comes with its state: the script that wrote and closed a big document
  // is often still running when this is asked, and this runs next, before
  // the load event, after which the engine lays the whole document out
  // (seconds for a big one, at the width of a page without a view).
  const QString script =
      pictured_ && !provisional_ ? browserWritingStateScript() : browserWritingStateAndPictureScript();
  page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& reply) {
    if (!self) return;
    self->asking_ = false;
    // [state] or [state, picture], or the state alone (a text converts to a
    // list of its characters: not asked for).
    const QVariantList parts =
        reply.metaType().id() == QMetaType::QVariantList ? reply.toList() : QVariantList{reply};
    const QString state = parts.isEmpty() ? QString() : parts[0].toString();
    self->onWritingState(state, parts.size() == 2 ? parts[1] : QVariant());
  });
}

// A picture taken while the document is still open is taken again when
// more is written, until the document is closed or the writing has gone on
// too long.
void BrowserOpenedWindow::onWritingState(const QString& state, const QVariant& picture) {
  if (shown_ || finished_) return;
  const QStringList parts = state.split(QLatin1Char(' '));
  if (parts.size() != 3 || parts[1] != QStringLiteral("written")) {
    if (watched_.elapsed() > kLongestEmptyMs) poll_.stop();
    return;
  }
  if (!written_.isValid()) {
    written_.start();
    later(shows_.making);
  }
  if (parts[2] != shape_ || !changed_.isValid()) {
    shape_ = parts[2];
    changed_.start();
    pictured_ = false;
  }
  const bool closed = parts[0] == QStringLiteral("complete");
  const bool tooLong = written_.elapsed() >= kLongestWritingMs;
  // Images still loading are waited for: a picture inlines them.
  const bool images = parts[0] == QStringLiteral("images");
  if (!closed) {
    provisional_ = false;
    early_.clear();
  } else if (picture.isValid() && provisional_) {
    // Taken again after the engine's own work after the close (the page's
    // load handlers may have changed what is shown); shown only if other.
    provisional_ = false;
    const QString markup = picture.toString();
    if (!pictured_ || markup != early_) showPicture(markup);
    early_.clear();
    pictured_ = finished_ = true;
    poll_.stop();
    return;
  } else if (picture.isValid() && !pictured_) {
    // Taken in the turn the document was closed, maybe before its load
    // event: shown at once, and taken again by the next look.
    pictured_ = provisional_ = true;
    early_ = picture.toString();
    showPicture(early_);
    return;
  }
  if (!pictured_ && (((closed || changed_.elapsed() >= kQuietMs) && !images) || tooLong)) takePicture();
  // The picture of a closed document, or of one written too long, is the last.
  if (pictured_ && (closed || tooLong)) {
    finished_ = true;
    poll_.stop();
  }
}

void BrowserOpenedWindow::takePicture() {
  pictured_ = true;
  QPointer<BrowserOpenedWindow> self(this);
  page_->runJavaScript(browserSnapshotScript(), QWebEngineScript::ApplicationWorld,
                       [self](const QVariant& html) {
                         if (!self) return;
                         self->showPicture(html.toString());
                       });
}

void BrowserOpenedWindow::showPicture(const QString& markup) {
  QPointer<BrowserOpenedWindow> self(this);
  later([self, markup] { self->shows_.picture(markup); });
}

void BrowserOpenedWindow::show() {
  shown_ = true;
  poll_.stop();
  later(shows_.page, /*onceShown=*/true);
}

// Not inside the engine's own call or signal. A failure leaves the tab as it
// was: without a view, or with the picture before.
void BrowserOpenedWindow::later(const std::function<void()>& shown, bool onceShown) {
  QPointer<BrowserOpenedWindow> self(this);
  QTimer::singleShot(0, this, [self, shown, onceShown] {
    if (!self || (self->shown_ && !onceShown)) return;
    try {
      if (shown) shown();
    } catch (...) {
    }
  });
}

}  // namespace quenvex::screens
