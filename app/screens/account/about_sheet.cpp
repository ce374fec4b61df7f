/*
 * Builds the about sheet: a header, then a panel whose four rows (version, customer service,
 * privacy policy, terms of use) retranslate rebuilds from the window's table. That happens on
 * construction, on every environment change, on a language change and when the sheet gets a new
 * parent. Each tappable row leads to a method that builds a URL and hands it to the desktop; a
 * false answer shows a snack bar when a host is found above the sheet. The static URL builders and
 * versionText hold no state and can be called on their own.
 */
#include "screens/account/about_sheet.h"

#include <QDesktopServices>
#include <QEvent>
#include <QVBoxLayout>

#include "device/device_info.h"
#include "l10n/l10n.h"
#include "screens/account/settings_parts.h"
#include "services/app_settings.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

constexpr char32_t kAboutInfoIcon = 63509;
constexpr char32_t kAboutMailIcon = 63643;
constexpr char32_t kAboutPrivacyIcon = 62160;
constexpr char32_t kAboutTermsIcon = 61358;

// One labelled row; with a tap it is a link (accent value, chevron).
QWidget* aboutRow(QWidget* context, const QString& key, char32_t icon, const QString& label, const QString& value,
                  std::function<void()> onTap) {
  auto* title = new ui::Text(label, {.color = ui::argb(settings::kTitle), .size = 15, .weight = 500});
  // A tappable row gets the accent value and a chevron; a row with an empty tap keeps the
  // secondary colour, has no trailing widget and gets no tap handler.
  auto* subtitle = new ui::Text(value, onTap ? ui::TextStyle{.color = ui::argb(settings::kAccent), .size = 13, .weight = 600}
                                             : ui::TextStyle{.color = ui::argb(settings::kSecondary), .size = 13});
  subtitle->setObjectName(key + QStringLiteral("_value"));
  QWidget* trailing = onTap ? new ui::Icon(settings::kChevronIcon, 24, ui::argb(settings::kChevron)) : nullptr;
  auto* row = new settings::ListRow(new settings::IconBox(icon), title, subtitle, trailing);
  row->setObjectName(key);
  if (onTap) row->setOnTap(ui::guarded(context, std::move(onTap)));
  return row;
}

}  // namespace

// The sheet opens at 46% of the window's height, may grow to 72%, and closes when let go below
// 36%.
AboutSheet::AboutSheet(QWidget* parent)
    : AccountSheetPanel({.initial = 0.46, .minimum = 0.36, .maximum = 0.72}, {.insets = {24, 0, 24, 40}}, parent),
      panel_(new settings::Panel(0xFFEEEEEE)) {
  setObjectName(QStringLiteral("about_sheet"));
  const settings::SheetHeader header = settings::sheetHeader(kAboutInfoIcon, true, true);
  title_ = header.title;
  subtitle_ = header.subtitle;
  list()->addWidget(header.widget);
  list()->addSpacing(24);
  list()->addWidget(panel_);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &AboutSheet::retranslate);
  retranslate();
}

QString AboutSheet::versionText(const QString& version, const QString& buildNumber) {
  return version + QStringLiteral(" (") + buildNumber + QLatin1Char(')');
}

QUrl AboutSheet::supportMailto(const QString& address, const QString& subject) {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(address);
  // Encoded as a query component: a space is %20, never "+".
  url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)), QUrl::StrictMode);
  return url;
}

QUrl AboutSheet::legalPage(const QString& path) {
  const QUrl origin = app::AppSettings::current().apiOrigin;
  // The origin's trailing slash is stripped before the path is appended, so an origin ending in
  // "/" and the path "/terms.html" join with a single slash; the scheme is then set to https
  // whatever the origin used.
  QUrl page(origin.toString(QUrl::StripTrailingSlash) + path);
  page.setScheme(QStringLiteral("https"));
  return page;
}

void AboutSheet::retranslate() {
  const auto texts = l10n(this);
  title_->setText(texts->profileAbout());
  subtitle_->setText(texts->aboutSubtitle());
  // The version is the build's own: no request, so never "Loading..." for long.
  const device::PackageInfo package = device::packageInfo();
  // An empty package version shows the unavailable text, so the row never reads as a bare "
  // (build)".
  const QString version = package.version.isEmpty() ? QString(texts->aboutUnavailable())
                                                    : versionText(package.version, package.buildNumber);
  // The rows are rebuilt on each call, not updated, so every text, including the support address
  // read again from the settings, follows the current language and configuration.
  panel_->clearRows();
  panel_->addRow(aboutRow(this, QStringLiteral("about_version"), kAboutInfoIcon, texts->aboutVersion(), version, {}));
  panel_->addRow(aboutRow(this, QStringLiteral("about_customer_service"), kAboutMailIcon, texts->aboutCustomerService(),
                          app::AppSettings::current().supportEmail, [this] { emailSupport(); }));
  panel_->addRow(aboutRow(this, QStringLiteral("about_privacy"), kAboutPrivacyIcon, texts->aboutPrivacyPolicy(),
                          texts->aboutViewOnline(), [this] { openPrivacyPolicy(); }));
  panel_->addRow(aboutRow(this, QStringLiteral("about_terms"), kAboutTermsIcon, texts->aboutTermsOfUse(),
                          texts->aboutViewOnline(), [this] { openTermsOfUse(); }));
}

void AboutSheet::openTermsOfUse() {
  // The snack-bar host and the text are taken before the desktop is asked.
  ui::SnackBars* snackBars = ui::SnackBars::of(this);
  const QString failed = l10n(this)->aboutTermsOpenFailed();
  if (!QDesktopServices::openUrl(legalPage(QStringLiteral("/terms.html"))) && snackBars) {
    snackBars->show({.text = failed});
  }
}

void AboutSheet::openPrivacyPolicy() {
  ui::SnackBars* snackBars = ui::SnackBars::of(this);
  const QString failed = l10n(this)->aboutPrivacyOpenFailed();
  if (!QDesktopServices::openUrl(legalPage(QStringLiteral("/privacy.html"))) && snackBars) {
    snackBars->show({.text = failed});
  }
}

void AboutSheet::emailSupport() {
  ui::SnackBars* snackBars = ui::SnackBars::of(this);
  const auto texts = l10n(this);
  const QString noApp = texts->aboutNoEmailApp();
  // The desktop cannot be asked beforehand whether a mail client exists: the
  // attempt itself answers, and a failed one opened nothing.
  const QUrl address = supportMailto(app::AppSettings::current().supportEmail, texts->aboutSupportEmailSubject());
  // With no snack-bar host found, a failed attempt shows nothing.
  if (!QDesktopServices::openUrl(address) && snackBars) snackBars->show({.text = noApp});
}

void AboutSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  AccountSheetPanel::changeEvent(event);
}

bool AboutSheet::event(QEvent* event) {
  // A new parent can mean a different window's table, so the texts are set again.
  if (event->type() == QEvent::ParentChange) retranslate();
  return AccountSheetPanel::event(event);
}

}  // namespace quenvex::screens
