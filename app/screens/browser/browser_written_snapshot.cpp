#include "screens/browser/browser_written_snapshot.h"

#include <QBuffer>
#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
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

// Said on the console, from the application's script world, once a frame of
// the loaded picture is drawn (the page's own scripts are off: nothing else
// there can say it).
constexpr char kDrawnMark[] = "quenvex-picture-drawn";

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

bool isBrowserSnapshotAddress(const QUrl& url) { return url.scheme() == QLatin1String(kScheme); }

BrowserSnapshotStore::BrowserSnapshotStore(QWebEngineProfile* profile) : QWebEngineUrlSchemeHandler(profile) {
  profile->installUrlSchemeHandler(kScheme, this);
}

QUrl BrowserSnapshotStore::add(const QString& html) {
  const QString name = QUuid::createUuid().toString(QUuid::Id128);
  pictures_[name] = Picture{QByteArray(kPolicy) + html.toUtf8(), false};
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setPath(name);
  return url;
}

void BrowserSnapshotStore::remove(const QUrl& url) { pictures_.erase(url.path()); }

void BrowserSnapshotStore::expect(const QUrl& url) {
  if (const auto found = pictures_.find(url.path()); found != pictures_.end()) found->second.expected = true;
}

void BrowserSnapshotStore::requestStarted(QWebEngineUrlRequestJob* job) {
  // Called from inside the engine: a failure fails the request.
  try {
    // A request of a page has an initiator. One without may still be a
    // navigation the browser did not start itself (a server's redirect):
    // only the load its own page let through is answered, once.
    const auto found = pictures_.find(job->requestUrl().path());
    if (!job->initiator().isEmpty() || found == pictures_.end() || !found->second.expected) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    found->second.expected = false;
    auto* body = new QBuffer(job);
    body->setData(found->second.markup);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  } catch (...) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
  }
}

BrowserSnapshotPage::BrowserSnapshotPage(QWebEngineProfile* profile, BrowserSnapshotStore& store,
                                         const QString& html, std::function<void(const QUrl&)> follow,
                                         WindowOpener openWindow)
    : BrowserWebPage(profile, nullptr),
      store_(&store),
      address_(store.add(html)),
      follow_(std::move(follow)),
      openWindow_(std::move(openWindow)) {
  settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  setBackgroundColor(Qt::white);
  connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserSnapshotPage::onNewWindow);
  connect(this, &QWebEnginePage::loadFinished, this, &BrowserSnapshotPage::onLoaded);
  load(address_);
}

void BrowserSnapshotPage::onLoaded(bool ok) {
  if (loaded_) return;  // a part of it scrolled to
  loaded_ = true;
  // A failed load has no picture to wait for.
  if (!ok) {
    tellDrawn();
    return;
  }
  // The second animation frame begins once the first is drawn; none begins
  // while no view shows the page.
  runJavaScript(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () {"
                               " console.info('%1'); }); });")
                    .arg(QString::fromLatin1(kDrawnMark)),
                QWebEngineScript::ApplicationWorld);
}

void BrowserSnapshotPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                   const QString& message, int lineNumber,
                                                   const QString& sourceID) {
  // Called from inside the engine: a failure leaves the message unheard.
  try {
    if (loaded_ && level == InfoMessageLevel && message == QLatin1String(kDrawnMark)) {
      tellDrawn();
      return;
    }
    BrowserWebPage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
  } catch (...) {
  }
}

// Not inside the engine's own call: the view before may go with it.
void BrowserSnapshotPage::tellDrawn() {
  if (drawn_) return;
  drawn_ = true;
  QTimer::singleShot(0, this, [this] { emit drawn(); });
}

BrowserSnapshotPage::~BrowserSnapshotPage() {
  if (store_) store_->remove(address_);
}

bool BrowserSnapshotPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Called from inside the engine: a failure refuses the navigation.
  try {
    if (isMainFrame && url == address_) {
      // This page's own load of its picture (or a reload): the store answers it.
      if (store_) store_->expect(address_);
      return true;
    }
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

QWebEnginePage* BrowserSnapshotPage::createWindow(WebWindowType) { return nullptr; }

void BrowserSnapshotPage::onNewWindow(QWebEngineNewWindowRequest& request) {
  // Called from inside the engine: a failure refuses the window.
  try {
    const QUrl url = request.requestedUrl();
    if (url.adjusted(QUrl::RemoveFragment) == address_) {
      // A part of this picture: scrolled to here (a fragment of its own
      // address, which acceptNavigationRequest lets through), no window.
      if (url.hasFragment()) {
        QTimer::singleShot(0, this, [this, url] {
          try {
            load(url);
          } catch (...) {
          }
        });
      }
      return;
    }
    const QString scheme = url.scheme();
    if (!openWindow_ || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) return;
    WebWindowType type = WebBrowserTab;
    switch (request.destination()) {
      case QWebEngineNewWindowRequest::InNewWindow: type = WebBrowserWindow; break;
      case QWebEngineNewWindowRequest::InNewTab: type = WebBrowserTab; break;
      case QWebEngineNewWindowRequest::InNewDialog: type = WebDialog; break;
      case QWebEngineNewWindowRequest::InNewBackgroundTab: type = WebBrowserBackgroundTab; break;
    }
    // The engine moves the new window into the tab's page and navigates it itself.
    if (QWebEnginePage* page = openWindow_(type)) request.openIn(page);
  } catch (...) {
  }
}

// Counts what changes in the document (an observer in this script world,
// set up on the first call): the watch never walks the document itself.
QString browserWritingStateScript() {
  return QStringLiteral(R"js((function () {
  var d = document, watch = window.quenvexWatch;
  if (!watch || watch.document !== d) {
    watch = window.quenvexWatch = {document: d, changes: 0};
    new MutationObserver(function (records) { watch.changes += records.length; })
        .observe(d, {childList: true, subtree: true, attributes: true, characterData: true});
  }
  var head = d.head, body = d.body;
  var written = !!(d.title || (head && head.firstChild) || (body && body.firstChild));
  var loading = Array.prototype.some.call(d.images, function (image) { return !image.complete; });
  return (loading ? 'images' : d.readyState) + ' ' + (written ? 'written' : 'empty') + ' ' + watch.changes;
})())js");
}

// Walks the document and writes the picture out as text: it makes no node in
// the page (no element of the page's is made again, nothing loads again).
// Only the elements and attributes named here are written; every text and
// attribute value is escaped, and style text cannot end its element, so the
// picture holds nothing active whatever the page wrote.
QString browserSnapshotScript() {
  return QStringLiteral(R"js((function () {
  var root = document.documentElement;
  if (!root) return '';
  var HTML = 'http://www.w3.org/1999/xhtml';
  var MATHML = 'http://www.w3.org/1998/Math/MathML';
  var words = function (list) {
    var set = Object.create(null);
    list.split(' ').forEach(function (word) { set[word] = true; });
    return set;
  };
  var ELEMENTS = words('html head body title div span p br hr h1 h2 h3 h4 h5 h6 ul ol li dl dt dd ' +
      'table caption colgroup col thead tbody tfoot tr td th b i u s em strong small big sub sup mark ' +
      'del ins code kbd samp var tt q cite abbr dfn time address blockquote pre center font wbr nobr ' +
      'section article header footer nav main aside figure figcaption details summary dialog ' +
      'a img form fieldset legend label input textarea select option optgroup button output ' +
      'progress meter map area ruby rt rp bdi bdo data');
  var VOID = words('br hr col img input wbr area');
  // Left out with all they hold: what runs, loads or embeds, and what a
  // browser that runs scripts does not show.
  var DROPPED = words('script noscript noembed noframes template iframe frame frameset object embed ' +
      'applet portal base meta audio source track param slot');
  // Raw text shown as it stands.
  var PLAIN = words('xmp plaintext listing');
  var ATTRIBUTES = words('id class style title lang dir hidden align valign width height bgcolor color ' +
      'border cellpadding cellspacing colspan rowspan span alt face size start reversed type name ' +
      'placeholder disabled readonly multiple rows cols maxlength for label open nowrap scope headers ' +
      'abbr datetime value min max step low high optimum shape coords');
  var out = [];
  // Most text has nothing to escape: one look, not five replacements.
  var ESCAPED = /[&<>"\u00a0]/;
  var text = function (value) {
    value = String(value);
    if (!ESCAPED.test(value)) return value;
    return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;').replace(/\u00a0/g, '&nbsp;');
  };
  var attribute = function (name, value) { out.push(' ', name, '="', text(value), '"'); };
  // Style text is written from the style sheets as the engine read them
  // (escapes resolved, addresses quoted), keeping only what loads nothing:
  // no @import, no address but a data: image, and nothing that could change
  // how the text after it reads (an escape, an open comment or string).
  var LOADS = /url|image-set|src|\/\*/i;
  var DATA_IMAGE = /url\("data:image\/[^"\\]*"\)/gi;
  // Whether no escape or string is left open at the end. The engine gives
  // names and media types back unescaped and @supports as it was written, so
  // a rule's head may hold what ends it or starts another: a `head` must
  // also hold, outside its strings, no '{', '}' or ';', no bracket left open
  // and no line break in a string (and read back as the same rule on its
  // own, below).
  var closed = function (css, head) {
    var quote = '', open = [];
    for (var i = 0; i < css.length; ++i) {
      var c = css.charAt(i);
      if (c === '\\') {
        ++i;
      } else if (quote) {
        if (c === quote) quote = '';
        else if (head && /[\n\r\f]/.test(c)) return false;
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (!head) {
        continue;
      } else if (c === '(' || c === '[') {
        open.push(c === '(' ? ')' : ']');
      } else if (c === ')' || c === ']') {
        if (open.pop() !== c) return false;
      } else if (c === '{' || c === '}' || c === ';') {
        return false;
      }
    }
    return !quote && !open.length && i === css.length;
  };
  var quiet = function (css) { return !LOADS.test(css) && closed(css, false); };
  var meaning = function (rule) {
    if (rule instanceof CSSStyleRule) return rule.selectorText;
    if (rule instanceof CSSKeyframeRule) return rule.keyText;
    if (rule instanceof CSSMediaRule) return rule.media.mediaText;
    if (rule instanceof CSSSupportsRule) return rule.conditionText;
    return rule.name;
  };
  var scratch = null;
  var readsBack = function (rule, head) {
    try {
      var keyframe = rule instanceof CSSKeyframeRule;
      scratch = scratch || new CSSStyleSheet();
      scratch.replaceSync(keyframe ? '@keyframes a { ' + head + ' {} }' : head + ' {}');
      var read = keyframe && scratch.cssRules.length === 1 ? scratch.cssRules[0].cssRules : scratch.cssRules;
      return read.length === 1 && read[0].constructor === rule.constructor && meaning(read[0]) === meaning(rule);
    } catch (e) {
      return false;
    }
  };
  var wellFormed = function (rule, head) {
    return !LOADS.test(head) && closed(head, true) && (rule instanceof CSSFontFaceRule || readsBack(rule, head));
  };
  var identifier = function (name) { return CSS.escape(name); };
  // A value the engine only keeps as written (a custom property, or one
  // using one) is kept only without any address and without escapes.
  var quietValue = function (name, value) {
    var read = name.slice(0, 2) !== '--' && !/var\(|env\(/i.test(value);
    return value.indexOf('\\') < 0 && quiet(read ? value.replace(DATA_IMAGE, '') : value);
  };
  var declarations = function (style) {
    var whole = style.cssText;
    if (whole.indexOf('\\') < 0 && quiet(whole)) return whole;
    var kept = [];
    for (var i = 0; i < style.length; ++i) {
      var name = style[i], value = style.getPropertyValue(name);
      if (value && /^[-\w]+$/.test(name) && quietValue(name, value)) {
        kept.push(name + ': ' + value + (style.getPropertyPriority(name) ? ' !important;' : ';'));
      }
    }
    return kept.join(' ');
  };
  var groupHead = function (rule) {
    if (rule instanceof CSSMediaRule) return '@media ' + rule.media.mediaText;
    if (rule instanceof CSSSupportsRule) return '@supports ' + rule.conditionText;
    if (rule instanceof CSSKeyframesRule) return '@keyframes ' + identifier(rule.name);
    if (window.CSSLayerBlockRule && rule instanceof CSSLayerBlockRule) {
      return rule.name ? '@layer ' + rule.name.split('.').map(identifier).join('.') : '@layer';
    }
    return null;  // @import, @namespace, @page and the rest: left out
  };
  var ruleText = function (rule) {
    var head = null, body = '';
    if (rule instanceof CSSStyleRule) {
      head = rule.selectorText;
      body = declarations(rule.style);
    } else if (rule instanceof CSSFontFaceRule) {
      head = '@font-face';
      body = declarations(rule.style);
    } else if (rule instanceof CSSKeyframeRule) {
      head = rule.keyText;
      body = declarations(rule.style);
    } else {
      head = groupHead(rule);
      if (head !== null) body = rulesText(rule.cssRules);
    }
    return head !== null && wellFormed(rule, head) ? head + ' { ' + body + ' }' : '';
  };
  var rulesText = function (rules) {
    return Array.prototype.map.call(rules, ruleText).filter(Boolean).join('\n');
  };
  var rulesOf = function (sheet) {
    try {
      return sheet ? rulesText(sheet.cssRules) : '';
    } catch (e) {
      return '';
    }
  };
  var styleAttribute = function (element) {
    var css = element.hasAttribute('style') && element.style ? declarations(element.style) : '';
    if (css) attribute('style', css);
  };
  var style = function (css) {
    // '<' only as a CSS escape: the text cannot end its element. A '<'
    // escaped already gives up its backslash for the escape.
    if (css) {
      out.push('<style>', css.replace(/(\\*)</g, function (match, slashes) {
        return slashes.slice(slashes.length % 2) + '\\3c ';
      }), '</style>');
    }
  };
  var drawn = function (source, width, height) {
    try {
      if (!width || !height) return '';
      var canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.getContext('2d').drawImage(source, 0, 0);
      return canvas.toDataURL();
    } catch (e) {
      return '';
    }
  };
  var webAddress = function (value) {
    try {
      var url = new URL(value, document.baseURI);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : '';
    } catch (e) {
      return '';
    }
  };
  // A picture in place of what drew it, as large as it was shown.
  var still = function (element, source, width, height) {
    out.push('<img');
    ['id', 'class', 'title', 'alt'].forEach(function (name) {
      if (element.hasAttribute(name)) attribute(name, element.getAttribute(name));
    });
    styleAttribute(element);
    // Asking for the box lays the whole document out: only without a size.
    var box = width && height ? null : element.getBoundingClientRect();
    attribute('width', Math.round(width || box.width));
    attribute('height', Math.round(height || box.height));
    attribute('src', source);
    out.push('>');
  };
  // The element's own opening, its state as it stands now in place of what
  // was written.
  var open = function (element, tag) {
    out.push('<', tag);
    // Names and values only: reading element.attributes makes a node of each.
    var names = element.hasAttributes() ? element.getAttributeNames() : [];
    for (var a = 0; a < names.length; ++a) {
      var name = names[a].toLowerCase();
      if (ATTRIBUTES[name] && name !== 'value' && name !== 'type' && name !== 'style') {
        attribute(name, element.getAttribute(names[a]));
      }
    }
    if (names.length) styleAttribute(element);
    if (tag === 'a' || tag === 'area') {
      var href = element.getAttribute('href');
      if (href && href.charAt(0) === '#') {
        attribute('href', href);
      } else if (href !== null) {
        var address = webAddress(href);
        if (address) attribute('href', address);
      }
      if ((element.getAttribute('target') || '').toLowerCase() === '_blank') attribute('target', '_blank');
    } else if (tag === 'input') {
      var type = (element.type || 'text').toLowerCase();
      if (type === 'image') {
        // Its picture only where that is inlined already; else a button with
        // the words the engine shows in the picture's place.
        var source = /^data:image\//i.test(element.src) ? element.src : '';
        var label = ['alt', 'title', 'value'].map(function (name) { return element.getAttribute(name); })
            .filter(Boolean)[0];
        attribute('type', source ? 'image' : 'submit');
        if (source) attribute('src', source);
        else if (label) attribute('value', label);
      } else {
        attribute('type', type);
      }
      if (type === 'submit' || type === 'reset') {
        // Without a value of its own, the engine shows its own words.
        if (element.hasAttribute('value')) attribute('value', element.value);
      } else if (type === 'checkbox' || type === 'radio') {
        if (element.checked) attribute('checked', '');
        if (element.hasAttribute('value')) attribute('value', element.getAttribute('value'));
      } else if (type !== 'file' && type !== 'image') {
        attribute('value', element.value);
      }
    } else if (tag === 'button' || tag === 'li' || tag === 'ol' || tag === 'data' || tag === 'meter' ||
               tag === 'progress' || tag === 'option') {
      if (element.hasAttribute('type') && tag !== 'option') attribute('type', element.getAttribute('type'));
      if (element.hasAttribute('value')) attribute('value', element.getAttribute('value'));
      if (tag === 'option' && element.selected) attribute('selected', '');
    } else if (tag === 'img') {
      var inlined = element.complete ? drawn(element, element.naturalWidth, element.naturalHeight) : '';
      if (inlined) attribute('src', inlined);
    }
    out.push('>');
  };
  // What is left to do, last first: a node to write, or a closing tag.
  var work = [root];
  while (work.length) {
    var node = work.pop();
    if (typeof node === 'string') {
      out.push(node);
      continue;
    }
    if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
      out.push(text(node.data));
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    var tag = node.localName;
    if (node.namespaceURI !== HTML) {
      if (tag === 'svg') {
        try {
          still(node, 'data:image/svg+xml,' + encodeURIComponent(new XMLSerializer().serializeToString(node)), 0, 0);
        } catch (e) {
        }
      } else if (node.namespaceURI === MATHML && getComputedStyle(node).display !== 'none') {
        // This engine shows a formula as the text of what it lays out (an
        // annotation, where there is one): the picture keeps that text.
        for (var part = node.lastChild; part; part = part.previousSibling) work.push(part);
      }
      continue;
    }
    if (DROPPED[tag]) continue;
    if (tag === 'style') {
      // A sheet the engine did not read as one (another type) is left out.
      style(rulesOf(node.sheet));
      continue;
    }
    if (tag === 'link') {
      if (/(^|\s)stylesheet(\s|$)/i.test(node.rel || '')) style(rulesOf(node.sheet));
      continue;
    }
    if (tag === 'canvas') {
      var picture = '';
      try { picture = node.toDataURL(); } catch (e) { picture = ''; }
      if (picture) still(node, picture, node.width, node.height);
      continue;
    }
    if (tag === 'video') {
      var frame = drawn(node, node.videoWidth, node.videoHeight);
      if (frame) still(node, frame, 0, 0);
      continue;
    }
    if (tag === 'textarea') {
      open(node, tag);
      out.push(text(node.value), '</textarea>');
      continue;
    }
    if (PLAIN[tag]) {
      out.push('<pre>', text(node.textContent), '</pre>');
      continue;
    }
    // Another element (one of the page's own making, say) stands for what it holds.
    var known = ELEMENTS[tag] === true;
    if (known) open(node, tag);
    if (known && VOID[tag]) continue;
    if (known) work.push('</' + tag + '>');
    for (var child = node.lastChild; child; child = child.previousSibling) work.push(child);
  }
  return out.join('');
})())js");
}

QString browserWritingStateAndPictureScript() {
  return QStringLiteral("(function () { var state = ") + browserWritingStateScript() +
         QStringLiteral("; return /^complete written /.test(state) ? [state, ") + browserSnapshotScript() +
         QStringLiteral("] : [state]; })()");
}

}  // namespace quenvex::screens
