/*
 * Builds a bottom sheet with a grab handle, a heading and one tappable row for each entry of
 * languageOptions(), each with a check icon. Tapping a row runs choose(), which awaits the scope's
 * AppLocaleController::setLocale, then retranslates and closes the overlay. retranslate() marks
 * the row whose tag matches the current locale's tag, or the Automatic row when no locale is set.
 * rows_ is filled in the order of languageOptions(), and retranslate() pairs the two by index.
 */
#include "screens/account/language_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/app_locale_scope.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "screens/account/settings_parts.h"
#include "services/app_locale_controller.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/overlays.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

// Tag under which detached choose() tasks are logged.
const QString kLanguageLogger = QStringLiteral("LanguageSheet");
constexpr char32_t kLanguageCheckIcon = 63030;

// The options in the chooser's order; the tag is none for Automatic.
struct LanguageOption {
  std::optional<QString> tag;
  // A plain function pointer, filled by captureless lambdas, reads each label from whatever
  // localizations are current.
  QString (*label)(const AppLocalizations&);
};

// Built once on first use and shared by every sheet and by localeLabel().
const std::vector<LanguageOption>& languageOptions() {
  static const std::vector<LanguageOption> options{
      {std::nullopt, [](const AppLocalizations& t) { return QString(t.automatic()); }},
      {QStringLiteral("en"), [](const AppLocalizations& t) { return QString(t.english()); }},
      {QStringLiteral("es"), [](const AppLocalizations& t) { return QString(t.spanish()); }},
      {QStringLiteral("zh_Hans"), [](const AppLocalizations& t) { return QString(t.simplifiedChinese()); }},
      {QStringLiteral("fa"), [](const AppLocalizations& t) { return QString(t.farsi()); }},
      {QStringLiteral("ru"), [](const AppLocalizations& t) { return QString(t.russian()); }},
  };
  return options;
}

}  // namespace

LanguageSheet::LanguageSheet(Variant variant, QWidget* parent)
    : QWidget(parent), variant_(variant), heading_(new ui::Text) {
  setObjectName(variant_ == Variant::settings ? QStringLiteral("language_sheet")
                                              : QStringLiteral("tweak_language_sheet"));
  // Row names join this prefix to the tag, for example "tweak_language_es" or, for the untagged
  // row, "language_automatic".
  const QString prefix = variant_ == Variant::settings ? QStringLiteral("language_") : QStringLiteral("tweak_language_");
  heading_->setObjectName(QStringLiteral("language_heading"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(0);
  column->addWidget(settings::grabHandle(), 0, Qt::AlignHCenter);
  column->addSpacing(18);
  // 4 before the heading on the reading-start side: a row's spacing swaps
  // sides with the direction (a layout's margins do not).
  auto* headingRow = new QHBoxLayout;
  headingRow->setContentsMargins(0, 0, 0, 0);
  headingRow->setSpacing(0);
  headingRow->addSpacing(4);
  headingRow->addWidget(heading_, 1);
  column->addLayout(headingRow);
  column->addSpacing(8);
  for (const LanguageOption& option : languageOptions()) {
    auto* title = new ui::Text;
    auto* check = new ui::Icon(kLanguageCheckIcon, 24, ui::argb(settings::kAccent));
    QSizePolicy keepRoom = check->sizePolicy();
    // A hidden check keeps its room, so row titles do not shift when the check moves.
    keepRoom.setRetainSizeWhenHidden(true);
    check->setSizePolicy(keepRoom);
    auto* row = new settings::ListRow(nullptr, title, nullptr, check);
    row->setObjectName(prefix + option.tag.value_or(QStringLiteral("automatic")));
    // Each row's locale is worked out once, here, and captured by its tap handler.
    const std::optional<Locale> locale = app::AppLocaleController::localeFromTag(option.tag);
    // ui::guarded ties the handler to the row's lifetime before detach starts the coroutine.
    row->setOnTap(ui::guarded(row, [this, locale] { ui::detach(choose(locale), kLanguageLogger); }));
    rows_.push_back(row);
    column->addWidget(row);
  }
  // Height beyond what the rows need stays below them.
  column->addStretch(1);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &LanguageSheet::retranslate);
  retranslate();
}

// The untagged Automatic option is skipped in the loop. Both a missing tag and a tag absent from
// the list end at the Automatic label; for example, "fa" gives the Farsi label.
QString LanguageSheet::localeLabel(const AppLocalizations& texts, const std::optional<Locale>& locale) {
  const std::optional<QString> tag = app::AppLocaleController::tagFromLocale(locale);
  for (const LanguageOption& option : languageOptions()) {
    if (option.tag && option.tag == tag) return option.label(texts);
  }
  return texts.automatic();
}

void LanguageSheet::retranslate() {
  const auto texts = l10n(this);
  heading_->setStyle({.color = ui::argb(settings::kTitle), .size = 18, .weight = 700});
  heading_->setText(variant_ == Variant::settings ? texts->chooseLanguage() : texts->tweaksTestLanguage());
  // The current locale is read from the nearest AppLocaleScope, so the check follows the scope
  // this sheet sits in.
  const std::optional<QString> current = app::AppLocaleController::tagFromLocale(AppLocaleScope::of(this).locale());
  const bool followsSystem = !AppLocaleScope::of(this).locale().has_value();
  const auto& options = languageOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Looks up the title and check that this row was built with in the constructor.
    auto* title = rows_[i]->findChild<ui::Text*>();
    title->setStyle({.color = ui::argb(settings::kTitle), .size = 16});
    title->setText(options[i].label(*texts));
    // The language names read in their own scripts whatever the window's direction.
    const bool checked = options[i].tag ? options[i].tag == current : followsSystem;
    rows_[i]->findChild<ui::Icon*>()->setVisible(checked);
  }
}

// The locale is taken by value so it lives across the suspension.
QCoro::Task<void> LanguageSheet::choose(std::optional<Locale> locale) {
  app::AppLocaleController& controller = AppLocaleScope::of(this);
  ui::Mounted alive(this);
  co_await controller.setLocale(std::move(locale));
  // A sheet closed while the locale was being set is left alone.
  if (!alive) co_return;
  retranslate();
  ui::closeOverlay(this);
}

void LanguageSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only the top corners are rounded, as the sheet rises from the bottom edge.
  ui::paintBox(painter, QRectF(rect()), ui::Corners::top(24), Qt::white);
}

void LanguageSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

bool LanguageSheet::event(QEvent* event) {
  // AppLocaleScope::of(this) depends on the ancestors, so after reparenting the heading and checks
  // are read again.
  if (event->type() == QEvent::ParentChange) retranslate();
  return QWidget::event(event);
}

}  // namespace quenvex::screens
