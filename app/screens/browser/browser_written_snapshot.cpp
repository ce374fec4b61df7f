#include "screens/browser/browser_written_snapshot.h"

#include <QBuffer>
#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quenvex::screens {
namespace {

constexpr char kScheme[] = "quenvex-snapshot";

// First in every picture, before anything of the document: nothing loads
// from anywhere (pictures are inlined as data:), no form goes anywhere. The
// page's scripts are off as well; this holds should one slip through.
constexpr char kPolicy[] =
    "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'\">"
    "<meta charset=\"utf-8\">";

}  // namespace

void registerBrowserSnapshotScheme() {
  static const bool registered = [] {
    QWebEngineUrlScheme scheme(kScheme);
    // No host, and no access: each document of the scheme has an opaque origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
  }();
  (void)registered;
}

BrowserSnapshotStore::BrowserSnapshotStore(QWebEngineProfile* profile) : QWebEngineUrlSchemeHandler(profile) {
  profile->installUrlSchemeHandler(kScheme, this);
}

QUrl BrowserSnapshotStore::add(const QString& html) {
  const QString name = QUuid::createUuid().toString(QUuid::Id128);
  pictures_[name] = QByteArray(kPolicy) + html.toUtf8();
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setPath(name);
  return url;
}

void BrowserSnapshotStore::remove(const QUrl& url) { pictures_.erase(url.path()); }

void BrowserSnapshotStore::requestStarted(QWebEngineUrlRequestJob* job) {
  // Called from inside the engine: a failure fails the request.
  try {
    // A request of the browser's own has no initiator; one from a page has.
    const auto found = pictures_.find(job->requestUrl().path());
    if (!job->initiator().isEmpty() || found == pictures_.end()) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(found->second);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  } catch (...) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
  }
}

BrowserSnapshotPage::BrowserSnapshotPage(QWebEngineProfile* profile, BrowserSnapshotStore& store, const QString& html,
                                         std::function<void(const QUrl&)> follow)
    : QWebEnginePage(profile), store_(&store), address_(store.add(html)), follow_(std::move(follow)) {
  settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  setBackgroundColor(Qt::white);
  load(address_);
}

BrowserSnapshotPage::~BrowserSnapshotPage() {
  if (store_) store_->remove(address_);
}

bool BrowserSnapshotPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Called from inside the engine: a failure refuses the navigation.
  try {
    if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == address_) return true;
    const QString scheme = url.scheme();
    if (isMainFrame && type == NavigationTypeLinkClicked &&
        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))) {
      // Not inside the engine's own call.
      QTimer::singleShot(0, this, [this, url] {
        try {
          follow_(url);
        } catch (...) {
          // The link is not followed; the picture stays.
        }
      });
    }
  } catch (...) {
  }
  return false;
}

QString browserWritingStateScript() {
  return QStringLiteral(R"js((function () {
  var d = document, root = d.documentElement, head = d.head, body = d.body;
  var written = !!(d.title || (head && head.firstChild) || (body && body.firstChild));
  var shape = root ? root.outerHTML.length + '/' + d.getElementsByTagName('*').length : '0';
  var loading = Array.prototype.some.call(d.images, function (image) { return !image.complete; });
  return (loading ? 'images' : d.readyState) + ' ' + (written ? 'written' : 'empty') + ' ' + shape;
})())js");
}

QString browserSnapshotScript() {
  return QStringLiteral(R"js((function () {
  var root = document.documentElement;
  if (!root) return '';
  var copy = root.cloneNode(true);
  var originals = [root].concat(Array.prototype.slice.call(root.getElementsByTagName('*')));
  var copies = [copy].concat(Array.prototype.slice.call(copy.getElementsByTagName('*')));
  if (originals.length !== copies.length) return '';
  var dropped = ['script', 'noscript', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'base', 'portal'];
  var gone = [], swaps = [];
  var rulesOf = function (sheet) {
    try {
      return sheet ? Array.prototype.map.call(sheet.cssRules, function (rule) { return rule.cssText; }).join('\n') : null;
    } catch (e) {
      return null;
    }
  };
  var picture = function (image) {
    try {
      var canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      canvas.getContext('2d').drawImage(image, 0, 0);
      return canvas.toDataURL();
    } catch (e) {
      return '';
    }
  };
  for (var i = 0; i < originals.length; ++i) {
    var original = originals[i], shown = copies[i], tag = original.localName;
    for (var a = shown.attributes.length - 1; a >= 0; --a) {
      var name = shown.attributes[a].name.toLowerCase();
      var value = shown.attributes[a].value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
      if (name.indexOf('on') === 0 || name === 'srcset' || value.indexOf('javascript:') === 0 ||
          value.indexOf('vbscript:') === 0) {
        shown.removeAttribute(shown.attributes[a].name);
      }
    }
    if (dropped.indexOf(tag) >= 0 || (tag === 'meta' && shown.hasAttribute('http-equiv'))) {
      gone.push(shown);
    } else if (tag === 'link') {
      var linked = /stylesheet/i.test(original.rel || '') ? rulesOf(original.sheet) : null;
      if (linked === null) {
        gone.push(shown);
      } else {
        var style = document.createElement('style');
        style.textContent = linked;
        swaps.push([shown, style]);
      }
    } else if (tag === 'style') {
      var rules = rulesOf(original.sheet);
      if (rules !== null) shown.textContent = rules;
    } else if (tag === 'img') {
      var inlined = original.complete && original.naturalWidth ? picture(original) : '';
      if (inlined) shown.setAttribute('src', inlined); else shown.removeAttribute('src');
    } else if (tag === 'canvas') {
      var drawn = '';
      try { drawn = original.toDataURL(); } catch (e) { drawn = ''; }
      if (drawn) {
        var still = document.createElement('img');
        for (var c = 0; c < shown.attributes.length; ++c) {
          still.setAttribute(shown.attributes[c].name, shown.attributes[c].value);
        }
        still.setAttribute('width', original.width);
        still.setAttribute('height', original.height);
        still.setAttribute('src', drawn);
        swaps.push([shown, still]);
      }
    } else if (tag === 'input') {
      var type = (original.type || '').toLowerCase();
      if (type === 'checkbox' || type === 'radio') {
        if (original.checked) shown.setAttribute('checked', ''); else shown.removeAttribute('checked');
      } else if (type !== 'file') {
        shown.setAttribute('value', original.value);
      }
    } else if (tag === 'textarea') {
      shown.textContent = original.value;
    } else if (tag === 'option') {
      if (original.selected) shown.setAttribute('selected', ''); else shown.removeAttribute('selected');
    } else if ((tag === 'a' || tag === 'area') && typeof original.href === 'string') {
      var href = original.getAttribute('href');
      if (href && href.charAt(0) !== '#' && shown.hasAttribute('href')) shown.setAttribute('href', original.href);
    }
  }
  swaps.forEach(function (swap) { if (swap[0].parentNode) swap[0].parentNode.replaceChild(swap[1], swap[0]); });
  gone.forEach(function (node) { if (node.parentNode) node.parentNode.removeChild(node); });
  return copy.outerHTML;
})())js");
}

}  // namespace quenvex::screens
