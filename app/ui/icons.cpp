/*
 * Maps the toolkit's icon code points to glyphs of an installed icon font and paints them. find
 * scans kIcons by toolkit code point, and iconGlyph turns the match, or a fallback for unknown
 * points, into a one-character string. iconFont builds a font whose family is resolved once,
 * registering a font file only when that family is not already installed. paintIcon fills the
 * glyph as a path centred in a box and flips some icons in right-to-left layouts. Icon is a
 * fixed-size widget that calls paintIcon from its paintEvent.
 */
#include "ui/icons.h"

#include <algorithm>
#include <array>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace quenvex::ui {

namespace {

// One row of the lookup table. Only toolkit is searched, so several rows may share one installed
// glyph and name.
struct IconMapping {
  char32_t toolkit;    // the toolkit's code point (what the screens write)
  char32_t installed;  // the installed Material Icons font's code point
  const char* name;    // the icon's name (rounded/outlined variants share it)
};

// The installed font has one style of each icon; the toolkit numbers every
// style (rounded, outlined) apart, so several toolkit code points share one
// glyph here. The font has every icon the screens use but the outlined
// shield, which takes the font's only (filled) shield.
constexpr std::array kIcons{
    // The AI assistant's screens.
    IconMapping{0xF570, 0xE2EA, "arrow_back_ios_new"},
    IconMapping{0xF57E, 0xE5D8, "arrow_upward"},  // the chat's send button
    IconMapping{0xF585, 0xE860, "assignment_return"},
    IconMapping{0xF696, 0xE92E, "delete_outline"},
    IconMapping{0xF89F, 0xF02F, "manage_search"},
    IconMapping{0xF8A7, 0xF18C, "mark_email_read"},
    IconMapping{0xF8D9, 0xE5D4, "more_vert"},
    IconMapping{0xF00BE, 0xF04A, "price_change"},
    IconMapping{0xF00CE, 0xE4FC, "query_stats"},
    IconMapping{0xF00D7, 0xE837, "radio_button_checked"},
    IconMapping{0xF00D8, 0xE836, "radio_button_unchecked"},
    IconMapping{0xF012B, 0xEACD, "route"},
    IconMapping{0xF02E8, 0xEA5B, "hourglass_top"},
    IconMapping{0xF0314, 0xEB7B, "event_repeat"},
    IconMapping{0xF03A0, 0xE79A, "tips_and_updates"},
    IconMapping{0xE092, 0xE5C4, "arrow_back"},
    IconMapping{0xE159, 0xE86C, "check_circle"},
    IconMapping{0xE369, 0xE320, "laptop_mac"},
    IconMapping{0xE491, 0xE7FD, "person"},
    IconMapping{0xE4AA, 0xE325, "phone_iphone"},
    IconMapping{0xE514, 0xE5D5, "refresh"},
    IconMapping{0xEFAE, 0xEF42, "article"},
    IconMapping{0xF2D0, 0xF0DC, "privacy_tip"},
    IconMapping{0xF379, 0xE9E0, "shield"},  // nearest
    IconMapping{0xF4A0, 0xE8F5, "visibility_off"},
    IconMapping{0xF4A1, 0xE8F4, "visibility"},
    IconMapping{0xF537, 0xE145, "add"},
    IconMapping{0xF55F, 0xE0E6, "alternate_email"},
    IconMapping{0xF572, 0xE5C4, "arrow_back"},
    IconMapping{0xF57A, 0xE5C8, "arrow_forward"},
    IconMapping{0xF596, 0xE65F, "auto_awesome"},
    IconMapping{0xF5A9, 0xE26B, "bar_chart"},
    IconMapping{0xF5CA, 0xEA0B, "bolt"},
    IconMapping{0xF61A, 0xE8F6, "card_giftcard"},
    IconMapping{0xF625, 0xEA65, "celebration"},
    IconMapping{0xF630, 0xE0CA, "chat_bubble"},
    IconMapping{0xF634, 0xE86C, "check_circle"},
    IconMapping{0xF635, 0xE92D, "check_circle_outline"},
    IconMapping{0xF636, 0xE5CA, "check"},
    IconMapping{0xF63B, 0xE5CC, "chevron_right"},
    IconMapping{0xF647, 0xE5CD, "close"},
    IconMapping{0xF66C, 0xE14D, "content_copy"},
    IconMapping{0xF695, 0xE92E, "delete_outline"},
    IconMapping{0xF69F, 0xE30C, "desktop_windows"},
    IconMapping{0xF6A7, 0xE337, "devices_other"},
    IconMapping{0xF6A8, 0xE1B1, "devices"},
    IconMapping{0xF6C1, 0xE875, "dns"},
    IconMapping{0xF6DF, 0xE5DB, "arrow_downward"},
    IconMapping{0xF712, 0xE001, "error_outline"},
    IconMapping{0xF713, 0xE001, "error_outline"},
    IconMapping{0xF72C, 0xE87B, "extension"},
    IconMapping{0xF7E4, 0xE8FD, "help_outline"},
    IconMapping{0xF7EF, 0xE889, "history"},
    IconMapping{0xF7F0, 0xF17D, "history_toggle_off"},
    IconMapping{0xF815, 0xE88F, "info_outline"},
    IconMapping{0xF826, 0xE80D, "share"},
    IconMapping{0xF83F, 0xE894, "language"},
    IconMapping{0xF859, 0xE16F, "link_off"},
    IconMapping{0xF87F, 0xE558, "local_shipping"},
    IconMapping{0xF887, 0xE898, "lock_open"},
    IconMapping{0xF888, 0xE899, "lock_outline"},
    IconMapping{0xF889, 0xE897, "lock"},
    IconMapping{0xF88B, 0xE9BA, "logout"},
    IconMapping{0xF89B, 0xE0E1, "mail_outline"},
    IconMapping{0xF0026, 0xE7F7, "notifications_active"},
    IconMapping{0xF0028, 0xE7F6, "notifications_off"},
    IconMapping{0xF002A, 0xE7F4, "notifications"},
    IconMapping{0xF0067, 0xE7FE, "person_add"},
    IconMapping{0xF0071, 0xE7FD, "person"},
    IconMapping{0xF0078, 0xE324, "phone_android"},
    IconMapping{0xF00C6, 0xE80B, "public"},
    IconMapping{0xF00CA, 0xEF6B, "qr_code"},
    IconMapping{0xF00E9, 0xE5D5, "refresh"},
    IconMapping{0xF0106, 0xF053, "restart_alt"},
    IconMapping{0xF013D, 0xE8B6, "search"},
    IconMapping{0xF013E, 0xE32A, "security"},
    IconMapping{0xF0147, 0xE163, "send"},
    IconMapping{0xF0164, 0xE8B8, "settings"},
    IconMapping{0xF016B, 0xE9E0, "shield"},
    IconMapping{0xF0171, 0xE8CC, "shopping_cart"},
    IconMapping{0xF0195, 0xE41B, "slideshow"},
    IconMapping{0xF019A, 0xF06C, "smart_toy"},
    IconMapping{0xF019B, 0xE32C, "smartphone"},
    IconMapping{0xF01F5, 0xF0E2, "support_agent"},
    IconMapping{0xF020D, 0xE8D8, "tab"},
    IconMapping{0xF0254, 0xE8E5, "trending_up"},
    IconMapping{0xF0258, 0xE429, "tune"},
    IconMapping{0xF026B, 0xE5D8, "arrow_upward"},
    IconMapping{0xF026F, 0xE8E8, "verified_user"},
    IconMapping{0xF0292, 0xE8F5, "visibility_off"},
    IconMapping{0xF02BD, 0xE648, "wifi_off"},
    IconMapping{0xF030F, 0xE873, "description"},
    IconMapping{0xF0343, 0xE73C, "key"},
    IconMapping{0xF03C0, 0xE7AF, "workspace_premium"},
};

// A linear scan that returns the first row whose toolkit point matches, or null when none does.
// Callers treat null as an unknown icon.
const IconMapping* find(char32_t codePoint) {
  const auto* it = std::find_if(kIcons.begin(), kIcons.end(),
                                [codePoint](const IconMapping& icon) { return icon.toolkit == codePoint; });
  return it == kIcons.end() ? nullptr : &*it;
}

const QString& iconFamily() {
  // A function-local static, so the family lookup and any font registration run once, on first
  // use, with thread-safe initialisation by the language rules.
  static const QString family = [] {
    const QString name = QStringLiteral("Material Icons");
    // The font file at the fixed system path is registered only when no installed family has that
    // name. The name is returned whether or not adding the file succeeds.
    if (!QFontDatabase::families().contains(name)) {
      QFontDatabase::addApplicationFont(QStringLiteral(
          "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    }
    return name;
  }();
  return family;
}

}  // namespace

QString iconGlyph(char32_t codePoint) {
  const IconMapping* icon = find(codePoint);
  // Unknown code points fall back to a fixed glyph rather than an empty string, so an unknown icon
  // still draws something visible.
  const char32_t glyph = icon ? icon->installed : char32_t{0xE8FD};  // help_outline
  // Every installed value in the table, and the fallback, is below 0x10000, so the result is
  // always one UTF-16 unit.
  return QString::fromUcs4(&glyph, 1);
}

bool isKnownIcon(char32_t codePoint) { return find(codePoint) != nullptr; }

// Returns the toolkit code points in table order, including those that share a glyph. reserve
// avoids reallocation while filling.
std::vector<char32_t> knownIcons() {
  std::vector<char32_t> codePoints;
  codePoints.reserve(kIcons.size());
  for (const IconMapping& icon : kIcons) codePoints.push_back(icon.toolkit);
  return codePoints;
}

// These are the icons whose direction follows reading order. paintIcon mirrors only these, so all
// other icons keep their orientation in right-to-left layouts.
bool mirrorsInRightToLeft(char32_t codePoint) {
  // The browser's back and forward (0xF572, 0xF57A) and the chat's back (0xF570) point the way of reading too,
  // and a paper plane flies that way.
  return codePoint == icon::arrowBack || codePoint == icon::chevronRightRounded || codePoint == icon::send ||
         codePoint == 0xF570 || codePoint == 0xF572 || codePoint == 0xF57A;
}

QFont iconFont(double px) {
  QFont font(iconFamily());
  // Rounded and kept at least 1, so 0.4 becomes 1 and 17.6 becomes 18.
  font.setPixelSize(std::max(1, qRound(px)));
  // NoFontMerging stops Qt from drawing a missing glyph from another font. No hinting leaves the
  // outline unsnapped for path rendering.
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void paintIcon(QPainter& painter, const QRectF& box, char32_t codePoint, double size, const QBrush& brush,
               bool rightToLeft) {
  const QFont font = iconFont(size);
  const QString glyph = iconGlyph(codePoint);
  const QFontMetricsF metrics(font);
  const double advance = metrics.horizontalAdvance(glyph);
  // The glyph is centred horizontally by its advance. Vertically, the box centre minus half of
  // ascent plus descent, plus the ascent, gives the baseline. Example: ascent 20, descent 4 and
  // centre y 12 give baseline 12 - 12 + 20 = 20.
  const QPointF origin(box.center().x() - advance / 2,
                       box.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent());
  QPainterPath path;
  path.addText(origin, font, glyph);

  // save and restore confine the antialiasing hint and any mirror transform to this one icon.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (rightToLeft && mirrorsInRightToLeft(codePoint)) {
    // Translating, flipping and translating back mirrors the glyph about the box's vertical centre
    // line, so it stays in the same box.
    painter.translate(box.center().x(), 0);
    painter.scale(-1, 1);
    painter.translate(-box.center().x(), 0);
  }
  painter.fillPath(path, brush);
  painter.restore();
}

Icon::Icon(char32_t codePoint, double size, QColor color, QWidget* parent)
    : QWidget(parent), codePoint_(codePoint), size_(size), brush_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Mouse events pass through the icon to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Icon::setCodePoint(char32_t codePoint) {
  // Setting the same code point again skips the repaint, while setColor and setBrush always
  // repaint.
  if (codePoint_ == codePoint) return;
  codePoint_ = codePoint;
  update();
}

void Icon::setColor(QColor color) {
  brush_ = QBrush(color);
  update();
}

void Icon::setBrush(QBrush brush) {
  brush_ = std::move(brush);
  update();
}

QSize Icon::sizeHint() const {
  // A square of size_ rounded up, so 18.5 gives 19 x 19. With a fixed size policy, this is the
  // size layouts give the icon.
  const int side = qCeil(size_);
  return {side, side};
}

void Icon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box(rect());
  // The glyph is drawn at size_, centred in the widget's rect, even if the widget is larger than
  // its hint.
  paintIcon(painter, box, codePoint_, size_, brush_, layoutDirection() == Qt::RightToLeft);
}

}  // namespace quenvex::ui
