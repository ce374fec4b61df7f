/*
 * Builds the Settings tab body and the sheet used to pick the AI model level. SettingsSection
 * shows a title and a tappable model row, and loads the current level from AiModelService on its
 * first show. A tap opens AiModelSheet, which shares the same service through a shared_ptr; when
 * the sheet's task ends, the section reloads the level. The sheet shows a spinner until its own
 * load returns, then rebuilds one option card per level on every render. Choosing a card shows the
 * new level at once and saves it in the background; if the save throws, the previous level comes
 * back and a snack bar appears. Every coroutine is detached and checks a QPointer after each wait
 * before touching the widget.
 */
#include "screens/ai/settings_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "ui/detach.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/snack_bars.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

// Tag passed to ui::detach for the section's detached tasks.
const QString kSettingsLogger = QStringLiteral("SettingsSection");
constexpr quint32 kModelAccent = 0xFF6B63C8;
constexpr quint32 kModelTitle = 0xFF2D2D4E;
// The order of the option cards in the sheet.
constexpr app::AiModelLevel kModelLevels[] = {app::AiModelLevel::lite, app::AiModelLevel::standard, app::AiModelLevel::advanced};

// A widget that calls back when clicked.
class ModelTapTarget : public QWidget {
 public:
  ModelTapTarget() {
    // The lambda reads onTap when the tap happens, so a callback assigned after construction still
    // runs, and with none set nothing happens.
    ui::acceptKeyboardTaps(this, [this] { if (onTap) onTap(); }, 16);
  }
  // While empty, the widget neither takes the press nor reacts to the release.
  std::function<void()> onTap;
  std::function<void(QPainter&)> paint;

 protected:
  // Taking the press makes the release come here, not to a sheet's list
  // under it (which would take the press as the start of a drag).
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onTap) event->accept();
    else QWidget::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap fires only if the release lands inside the widget, so dragging off the widget
    // cancels it.
    if (event->button() == Qt::LeftButton && onTap && rect().contains(event->position().toPoint())) onTap();
  }
  void paintEvent(QPaintEvent*) override {
    if (!paint) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
  }
};

QWidget* settingsIconBadge() {
  auto* badge = new ui::DecoratedBox;
  badge->setFixedSize(36, 36);
  badge->setFill(ui::withOpacity(ui::argb(kModelAccent), 0.1));
  badge->setCorners(ui::Corners::all(10));
  auto* layout = new QHBoxLayout(badge);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ui::Icon(0xF596, 18, ui::argb(kModelAccent)), 0, Qt::AlignCenter);
  return badge;
}

QWidget* modelOptionCard(app::AiModelLevel level, bool selected, std::function<void()> onTap) {
  auto* card = new ModelTapTarget;
  card->setObjectName(QStringLiteral("ai_model_option_") + app::wireValue(level));
  card->setCursor(Qt::PointingHandCursor);
  card->onTap = std::move(onTap);
  // Insetting by half the border keeps the whole stroke inside the card. A selected card has a 2
  // px border inset by 1; an unselected card has 1 px inset by 0.5.
  card->paint = [card, selected](QPainter& painter) {
    const double border = selected ? 2 : 1;
    ui::paintBox(painter, QRectF(card->rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), ui::Corners::all(16),
                 selected ? ui::withOpacity(ui::argb(kModelAccent), 0.06) : ui::argb(0xFFFAFAFA),
                 ui::Border{selected ? ui::argb(kModelAccent) : ui::argb(0xFFEEEEEE), border});
  };
  auto* chip = new ui::DecoratedBox;
  chip->setFill(selected ? ui::withOpacity(ui::argb(kModelAccent), 0.12) : ui::withOpacity(ui::argb(0xFF9E9E9E), 0.12));
  chip->setCorners(ui::Corners::all(8));
  auto* chipLayout = new QHBoxLayout(chip);
  chipLayout->setContentsMargins(8, 2, 8, 2);
  auto* chipText = new ui::Text(app::costMultiplier(level),
                                {.color = selected ? ui::argb(kModelAccent) : ui::argb(0xFF757575), .size = 11, .weight = 700});
  chipText->setReadingDirection(Qt::LeftToRight);
  chipLayout->addWidget(chipText);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  auto* label = new ui::Text(app::label(level), {.color = ui::argb(kModelTitle), .size = 16, .weight = 700});
  label->setReadingDirection(Qt::LeftToRight);
  line->addWidget(label);
  line->addWidget(chip, 0, Qt::AlignVCenter);
  line->addStretch(1);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addLayout(line);
  auto* description = new ui::Text(app::description(level), {.color = ui::argb(0xFF757575), .size = 13});
  description->setReadingDirection(Qt::LeftToRight);
  texts->addWidget(description);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  row->addLayout(texts, 1);
  row->addWidget(new ui::Icon(selected ? 0xF00D7 : 0xF00D8, 22, selected ? ui::argb(kModelAccent) : ui::argb(0xFFBDBDBD)));
  return card;
}

}  // namespace

SettingsSection::SettingsSection(QWidget* parent)
    : QWidget(parent),
      service_(std::make_shared<app::AiModelService>()),
      title_(new ui::Text),
      rowTitle_(new ui::Text),
      rowValue_(new ui::Text) {
  setObjectName(QStringLiteral("home_settings_section"));
  title_->setStyle({.color = ui::argb(kModelTitle), .size = 18, .weight = 700});
  title_->setContentsMargins(4, 0, 4, 0);
  rowTitle_->setStyle({.color = ui::argb(kModelTitle), .size = 15, .weight = 500});
  rowValue_->setObjectName(QStringLiteral("settings_ai_model_value"));
  rowValue_->setStyle({.color = ui::argb(0xFF9E9E9E), .size = 14, .weight = 600});
  rowValue_->setReadingDirection(Qt::LeftToRight);

  auto* row = new ModelTapTarget;
  row->setObjectName(QStringLiteral("settings_ai_model_row"));
  row->setCursor(Qt::PointingHandCursor);
  // The row's tap goes through openModelSheet, which enforces the top-route check.
  row->onTap = [this] { openModelSheet(); };
  row->paint = [row](QPainter& painter) {
    ui::paintBox(painter, QRectF(row->rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::Corners::all(16), ui::argb(0xFFFAFAFA),
                 ui::Border{ui::argb(0xFFF5F5F5), 1});
  };
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(16, 12, 12, 12);
  rowLayout->setSpacing(16);
  rowLayout->addWidget(settingsIconBadge());
  rowLayout->addWidget(rowTitle_, 1);
  rowLayout->addWidget(rowValue_);
  rowLayout->addWidget(new ui::Icon(ui::icon::chevronRightRounded, 24, ui::argb(0xFFBDBDBD)));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 24);
  column->setSpacing(12);
  column->addWidget(title_);
  column->addWidget(row);
  // Until loadLevel finishes, the value shows "…".
  render();
}

void SettingsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The level is fetched only on the first show; runModelSheet refreshes it after each sheet
  // closes.
  if (started_) return;
  started_ = true;
  ui::detach(loadLevel(), kSettingsLogger);
}

void SettingsSection::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts come from l10n, so they are set again when the language changes.
  if (event->type() == QEvent::LanguageChange) render();
}

void SettingsSection::render() {
  const auto texts = l10n(this);
  // When l10n gives nothing, the labels keep their current text.
  if (!texts) return;
  title_->setText(texts->navSettings());
  rowTitle_->setText(texts->aiModel());
  rowValue_->setText(level_ ? app::label(*level_) : QStringLiteral("…"));
}

// Each request holds the service it runs on, so a section or sheet that goes
// while it waits leaves nothing the request still reads; after every wait
// the widget checks that it still lives.
QCoro::Task<void> SettingsSection::loadLevel() {
  QPointer<SettingsSection> alive(this);
  const std::shared_ptr<const app::AiModelService> service = service_;
  const app::AiModelLevel level = co_await service->currentLevel();
  if (!alive) co_return;
  level_ = level;
  render();
}

void SettingsSection::openModelSheet() {
  // A tap is ignored unless ui::isTopRoute reports this section on top.
  if (!ui::isTopRoute(this)) return;
  ui::detach(runModelSheet(), kSettingsLogger);
}

QCoro::Task<void> SettingsSection::runModelSheet() {
  QPointer<SettingsSection> alive(this);
  // The new sheet takes its own reference to the service. When the awaited task ends, the level is
  // reloaded, because a save in the sheet may have changed it.
  co_await ui::showSheet(this, new AiModelSheet(service_));
  if (!alive) co_return;
  co_await loadLevel();
}

// Both the spinner area and the options are placed in the list; render decides which one is
// visible.
AiModelSheet::AiModelSheet(std::shared_ptr<app::AiModelService> service, QWidget* parent)
    : AccountSheetPanel({.initial = 0.62, .minimum = 0.4, .maximum = 0.92},
                        {.insets = QMargins(24, 0, 24, 40), .belowHandle = 20}, parent),
      service_(std::move(service)),
      spinnerArea_(new QWidget),
      options_(new QWidget) {
  setObjectName(QStringLiteral("ai_model_sheet"));
  auto* tile = new ui::DecoratedBox;
  tile->setGradient({ui::argb(0xFF6B63C8), ui::argb(0xFF8A6FD8)});
  tile->setCorners(ui::Corners::all(14));
  auto* tileLayout = new QHBoxLayout(tile);
  tileLayout->setContentsMargins(10, 10, 10, 10);
  tileLayout->addWidget(new ui::Icon(0xF596, 24, Qt::white));
  auto* headerTexts = new QVBoxLayout;
  headerTexts->setSpacing(2);
  auto* title = new ui::Text(QStringLiteral("AI Model"), {.color = ui::argb(kModelTitle), .size = 20, .weight = 700});
  auto* subtitle = new ui::Text(QStringLiteral("Pick the model that answers your chats"), {.color = ui::argb(0xFF757575), .size = 13});
  title->setReadingDirection(Qt::LeftToRight);
  subtitle->setReadingDirection(Qt::LeftToRight);
  headerTexts->addWidget(title);
  headerTexts->addWidget(subtitle);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  header->addWidget(tile);
  header->addLayout(headerTexts, 1);

  auto* spinnerLayout = new QVBoxLayout(spinnerArea_);
  spinnerLayout->setContentsMargins(0, 40, 0, 40);
  spinnerLayout->addWidget(new ui::Spinner(36, 4, ui::argb(kModelAccent)), 0, Qt::AlignCenter);
  auto* optionsLayout = new QVBoxLayout(options_);
  optionsLayout->setContentsMargins(0, 0, 0, 0);
  optionsLayout->setSpacing(12);

  list()->addLayout(header);
  list()->addSpacing(24);
  list()->addWidget(spinnerArea_);
  list()->addWidget(options_);
  // loading_ starts true, so this first render shows only the spinner.
  render();
  ui::detach(load(), QStringLiteral("AiModelSheet"));
}

QCoro::Task<void> AiModelSheet::load() {
  QPointer<AiModelSheet> alive(this);
  const std::shared_ptr<const app::AiModelService> service = service_;
  const app::AiModelLevel level = co_await service->currentLevel();
  if (!alive) co_return;
  level_ = level;
  loading_ = false;
  render();
}

void AiModelSheet::select(app::AiModelLevel level) {
  // Ignoring a choice during a save keeps at most one save running. Ignoring the current level
  // avoids a save that changes nothing.
  if (saving_ || level_ == level) return;
  // The previous level is kept so a failed save can put it back.
  const auto previous = level_;
  // The new level is shown before the save ends, so its card is highlighted at once.
  level_ = level;
  saving_ = true;
  render();
  ui::detach(save(level, previous), QStringLiteral("AiModelSheet"));
}

QCoro::Task<void> AiModelSheet::save(app::AiModelLevel level, std::optional<app::AiModelLevel> previous) {
  QPointer<AiModelSheet> alive(this);
  const std::shared_ptr<const app::AiModelService> service = service_;
  // The failure is only recorded here and handled after the alive check, so a sheet destroyed
  // during the save is never touched.
  bool failed = false;
  try {
    // Only exceptions derived from std::exception are caught; any other exception leaves this
    // coroutine.
    co_await service->setLevel(level);
  } catch (const std::exception&) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    level_ = previous;
    if (auto* snackBars = ui::SnackBars::of(this)) snackBars->show({QStringLiteral("Could not update the AI model. Try again.")});
  }
  // saving_ is cleared on both success and failure, which lets select accept choices again.
  saving_ = false;
  render();
}

void AiModelSheet::render() {
  spinnerArea_->setVisible(loading_);
  options_->setVisible(!loading_);
  QLayout* layout = options_->layout();
  // Every render rebuilds the cards from scratch.
  while (QLayoutItem* item = layout->takeAt(0)) {
    // The card is hidden at once but deleted later, because render runs from select inside that
    // card's own release handler.
    if (QWidget* widget = item->widget()) widget->hide(), widget->deleteLater();
    delete item;
  }
  if (loading_) return;
  // The guard turns a tap on a card that outlives the sheet into a no-op.
  QPointer<AiModelSheet> self(this);
  for (app::AiModelLevel level : kModelLevels) {
    // Comparing the optional with a level is false while level_ is unset, so no card is marked as
    // selected.
    layout->addWidget(modelOptionCard(level, level_ == level, [self, level] {
      if (self) self->select(level);
    }));
  }
}

}  // namespace quenvex::screens
