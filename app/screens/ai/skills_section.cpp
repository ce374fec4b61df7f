/*
 * Builds the Skills panel: a search field above a list that is rebuilt on every render. On first
 * show, load checks the AI backend status; only when it is ready does it fetch the catalog and
 * then the installed list. The result picks one of four bodies: a spinner, a prompt to reserve or
 * wait for the backend, an error with a retry button, or sections of SkillCards filtered by the
 * query. Installing a skill marks it as installing at once and calls the service. A periodic timer
 * then polls fetchInstalled until no pending installs remain or a deadline passes. applyInstalled
 * writes statuses_, errors_ and pending_, and stateFor and render read them.
 */
#include "screens/ai/skills_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/ai/ai_glass.h"
#include "services/clock.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::screens {

namespace {

const QString kSkillsLogger = QStringLiteral("SkillsSection");
constexpr quint32 kSkillsAccent = 0xFF6B63C8;
constexpr quint32 kSkillsTitle = 0xFF2D2D4E;
constexpr quint32 kSkillsSubtitle = 0xFF8888AA;

// The key becomes the button's object name.
ui::Button* skillsFilledButton(const QString& text, const char* key, double radius, QMargins padding) {
  auto* button = new ui::Button;
  button->setObjectName(QString::fromLatin1(key));
  ui::ButtonStyle style;
  style.fill = ui::argb(kSkillsAccent);
  style.label = {.size = 13, .weight = 600};
  style.radius = radius;
  style.padding = padding;
  button->setButtonStyle(style);
  button->setText(text);
  return button;
}

ui::Button* skillsTextButton(const QString& text, const char* key) {
  auto* button = new ui::Button;
  button->setObjectName(QString::fromLatin1(key));
  ui::ButtonStyle style;
  style.foreground = ui::argb(kSkillsAccent);
  style.label = {.size = 14, .weight = 600};
  style.radius = 20;
  style.height = 40;
  style.padding = QMargins(12, 0, 12, 0);
  button->setButtonStyle(style);
  button->setText(text);
  return button;
}

// Nested layouts are emptied recursively. Widgets are hidden and deleted later, because render can
// run inside one of their own handlers, such as an install button's click.
void clearSkillsLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater(), widget->hide();
    if (QLayout* inner = item->layout()) clearSkillsLayout(inner);
    delete item;
  }
}

// The stretch above and below centres the children vertically within at least `height` pixels.
QWidget* centredArea(int height, QWidget* child, QWidget* second = nullptr) {
  auto* area = new QWidget;
  area->setMinimumHeight(height);
  auto* layout = new QVBoxLayout(area);
  layout->addStretch(1);
  layout->addWidget(child, 0, Qt::AlignHCenter);
  if (second) layout->addWidget(second, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return area;
}

}  // namespace

// Gives names such as "SkillInstallState.installed"; the empty result covers values outside the
// enum.
QString toString(SkillInstallState state) {
  switch (state) {
    case SkillInstallState::notInstalled: return QStringLiteral("SkillInstallState.notInstalled");
    case SkillInstallState::installing: return QStringLiteral("SkillInstallState.installing");
    case SkillInstallState::installed: return QStringLiteral("SkillInstallState.installed");
    case SkillInstallState::error: return QStringLiteral("SkillInstallState.error");
  }
  return {};
}

SkillCard::SkillCard(const app::Skill& skill, SkillInstallState state, std::function<void()> onInstall,
                     std::optional<QString> errorText, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("skill_card_") + skill.skillId);
  // Localized labels come from the parent, which render passes as the section.
  const auto texts = l10n(parent);
  auto* name = new ui::Text(skill.name, {.color = ui::argb(kSkillsTitle), .size = 16, .weight = 700});
  auto* description = new ui::Text(skill.description, {.color = ui::argb(kSkillsSubtitle), .size = 13});
  name->setObjectName(QStringLiteral("skill_name"));
  name->setMaxLines(1);
  description->setObjectName(QStringLiteral("skill_description"));
  description->setMaxLines(2);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(name);
  column->addWidget(description);
  // An error line appears only in the error state, and only when there is text for it.
  if (state == SkillInstallState::error && errorText) {
    auto* error = new ui::Text(*errorText, {.color = ui::argb(0xFFFF6B6B), .size = 11});
    error->setObjectName(QStringLiteral("skill_error_text"));
    error->setMaxLines(2);
    column->addWidget(error);
  }
  auto* row = new QHBoxLayout(this);
  // The outer 16 px sides and 6 px top and bottom lie outside the painted card, matching
  // paintEvent's inset; the further 16 pads the content inside it.
  row->setContentsMargins(16 + 16, 6 + 16, 16 + 16, 6 + 16);
  row->setSpacing(12);
  row->addLayout(column, 1);
  QWidget* trailing = nullptr;
  // The trailing widget follows the state: a button for not installed or error (labelled Retry for
  // error), a spinner while installing, otherwise the installed badge.
  if (state == SkillInstallState::notInstalled || state == SkillInstallState::error) {
    auto* button = skillsFilledButton(state == SkillInstallState::error ? texts->retry() : texts->skillInstall(),
                                      "skill_install_button", 14, QMargins(16, 8, 16, 8));
    // The callback is copied into the slot; an empty one does nothing.
    connect(button, &QAbstractButton::clicked, this, [onInstall] {
      if (onInstall) onInstall();
    });
    trailing = button;
  } else if (state == SkillInstallState::installing) {
    trailing = new QWidget;
    trailing->setObjectName(QStringLiteral("skill_installing"));
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new ui::Spinner(16, 2, ui::argb(kSkillsAccent)));
    layout->addWidget(new ui::Text(texts->skillInstalling(), {.color = ui::argb(kSkillsAccent), .size = 12}));
  } else {
    trailing = new QWidget;
    trailing->setObjectName(QStringLiteral("skill_installed_badge"));
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new ui::Icon(0xF635, 18, ui::argb(0xFF34C759)));
    layout->addWidget(new ui::Text(texts->skillInstalled(), {.color = ui::argb(0xFF34C759), .size = 13, .weight = 600}));
  }
  row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void SkillCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The extra 0.6 beyond the 16 and 6 px margins is half the 1.2 border, which keeps the stroke
  // inside the card area.
  ui::paintBox(painter, QRectF(rect()).adjusted(16.6, 6.6, -16.6, -6.6), ui::Corners::all(18),
               ui::withOpacity(Qt::white, 0.62), ui::Border{ui::withOpacity(Qt::white, 0.8), 1.2});
}

// Delegates with a default-constructed SkillsService.
SkillsSection::SkillsSection(std::function<void()> onOpenAiBackend, QWidget* parent)
    : SkillsSection(std::move(onOpenAiBackend), app::SkillsService(), parent) {}

SkillsSection::SkillsSection(std::function<void()> onOpenAiBackend, app::SkillsService service,
                             QWidget* parent)
    : QWidget(parent),
      onOpenAiBackend_(std::move(onOpenAiBackend)),
      service_(std::move(service)),
      search_(new ui::TextField),
      body_(new QWidget) {
  setObjectName(QStringLiteral("skills_section"));
  search_->setObjectName(QStringLiteral("skills_search_field"));
  ui::TextFieldStyle style;
  style.text = {.color = ui::argb(kSkillsTitle), .size = 14};
  style.hint = {.color = ui::argb(kSkillsSubtitle), .size = 14};
  style.fill = ui::withOpacity(Qt::white, 0.7);
  style.prefixIconColor = ui::argb(kSkillsAccent);
  style.padding = QMargins(12, 10, 12, 10);
  style.radius = 16;
  style.floatingLabel = false;
  search_->setFieldStyle(style);
  search_->setPrefixIcon(0xF013D);
  connect(search_, &ui::TextField::textChanged, this, [this](const QString& text) {
    // Trimmed and lower-cased once here, so matches compares lower-case text. Each keystroke
    // rebuilds the list.
    query_ = text.trimmed().toLower();
    render();
  });
  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 16, 0, 16);
  bodyColumn->setSpacing(0);
  // The search field stays put while the list under it is rebuilt, so typing keeps its focus.
  searchRow_ = new QWidget;
  auto* searchLayout = new QHBoxLayout(searchRow_);
  searchLayout->setContentsMargins(16, 0, 16, 0);
  searchLayout->addWidget(search_);
  bodyColumn->addWidget(searchRow_);
  auto* listHost = new QWidget;
  bodyLayout_ = new QVBoxLayout(listHost);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  bodyColumn->addWidget(listHost);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 8);
  outer->addWidget(body_);
  // Given more height than the list needs, the panel keeps to its content
  // rather than spreading the search field and the sections apart.
  outer->addStretch(1);
  render();
}

SkillsSection::~SkillsSection() = default;

void SkillsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later refreshes go through reload.
  if (started_) return;
  started_ = true;
  ui::detach(load(), kSkillsLogger);
}

void SkillsSection::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) render();
}

void SkillsSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The glass is painted only behind body_, not behind the outer margins.
  paintAiGlass(painter, QRectF(body_->geometry()));
}

void SkillsSection::reload() { ui::detach(load(), kSkillsLogger); }

// Each request runs on a copy of the service held by its own frame, so a
// section that goes while it waits leaves nothing the request still reads;
// after every wait the section checks that it still lives.
QCoro::Task<void> SkillsSection::load() {
  QPointer<SkillsSection> alive(this);
  const app::SkillsService service = service_;
  const app::AiBackendStatus status = co_await service.aiBackendStatus();
  if (!alive) co_return;
  // Without a ready backend, the catalog is not fetched and any catalog already held stays. The
  // prompt replaces the list and clears any earlier error.
  if (status != app::AiBackendStatus::ready) {
    backendStatus_ = status;
    loading_ = false;
    error_.reset();
    render();
    co_return;
  }
  try {
    app::SkillsCatalog catalog = co_await service.fetchCatalog();
    if (!alive) co_return;
    QList<app::InstalledSkill> installed;
    // A failed installed list does not fail the load, but a failed catalog does: it goes to the
    // outer catch.
    try {
      installed = co_await service.fetchInstalled();
    } catch (const std::exception&) {
      // Without the installed list every skill shows as not installed.
    }
    if (!alive) co_return;
    backendStatus_ = status;
    catalog_ = std::move(catalog);
    // Installed statuses are merged before render, so the cards show the right state straight
    // away.
    applyInstalled(installed);
    loading_ = false;
    error_.reset();
    render();
  } catch (const std::exception&) {
    if (!alive) co_return;
    backendStatus_ = status;
    loading_ = false;
    // This sets a message, so render shows the error body with a retry button.
    error_ = l10n(this)->skillsLoadError();
    render();
  }
}

// Rebuilds statuses_ and errors_ from the server's list, then reconciles the installs started
// here. A pending id the server reports as installed or error leaves pending_. A pending id that
// is missing or still installing is forced to installing, so its card keeps its spinner until the
// server settles it.
void SkillsSection::applyInstalled(const QList<app::InstalledSkill>& list) {
  statuses_.clear();
  errors_.clear();
  for (const app::InstalledSkill& entry : list) {
    statuses_[entry.skillId] = entry.status;
    if (entry.status == app::InstalledSkillStatus::error && entry.lastError) errors_[entry.skillId] = *entry.lastError;
  }
  // The loop walks a copy, because it erases from pending_.
  for (const QString& id : std::set<QString>(pending_)) {
    const auto found = statuses_.find(id);
    if (found != statuses_.end() && found->second != app::InstalledSkillStatus::installing) {
      pending_.erase(id);
    } else {
      statuses_[id] = app::InstalledSkillStatus::installing;
    }
  }
}

SkillInstallState SkillsSection::stateFor(const QString& skillId) const {
  const auto found = statuses_.find(skillId);
  // An id the server does not know counts as not installed.
  if (found == statuses_.end()) return SkillInstallState::notInstalled;
  switch (found->second) {
    case app::InstalledSkillStatus::installed: return SkillInstallState::installed;
    case app::InstalledSkillStatus::installing: return SkillInstallState::installing;
    case app::InstalledSkillStatus::error: return SkillInstallState::error;
  }
  return SkillInstallState::notInstalled;
}

// The skill is taken by value, so the coroutine frame keeps its own copy across the wait.
QCoro::Task<void> SkillsSection::install(app::Skill skill) {
  QPointer<SkillsSection> alive(this);
  const app::SkillsService service = service_;
  const auto texts = l10n(this);
  // The card turns to a spinner before the request is sent. An old error is cleared so a retried
  // card does not still show the failure text.
  pending_.insert(skill.skillId);
  statuses_[skill.skillId] = app::InstalledSkillStatus::installing;
  errors_.erase(skill.skillId);
  render();
  try {
    co_await service.installSkill(skill.skillId, skill.installTarget);
    if (!alive) co_return;
    // Once the request is accepted, polling tracks the install; the id stays pending until a poll
    // sees it settled.
    startPolling();
  } catch (const std::exception&) {
    if (!alive) co_return;
    // On failure the id leaves pending_ at once, and the card shows the error state with the
    // install-failed text.
    pending_.erase(skill.skillId);
    statuses_[skill.skillId] = app::InstalledSkillStatus::error;
    errors_[skill.skillId] = texts->skillsInstallFailed();
    render();
  }
}

void SkillsSection::startPolling() {
  // Stopping first leaves only one timer running, and each new install pushes the deadline out
  // again.
  stopPolling();
  // kPollDeadline is cut to whole seconds for QDateTime-style addSecs.
  pollDeadline_ = app::Clock::current().now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(kPollDeadline).count());
  pollTimer_ = new ui::PeriodicTimer(kPollPeriod, [this] { ui::detach(pollTick(), kSkillsLogger); }, this);
}

void SkillsSection::stopPolling() {
  if (!pollTimer_) return;
  pollTimer_->stop();
  // deleteLater is needed because pollTick can call this from inside the timer's own callback.
  pollTimer_->deleteLater();
  pollTimer_ = nullptr;
}

QCoro::Task<void> SkillsSection::pollTick() {
  QPointer<SkillsSection> alive(this);
  const app::SkillsService service = service_;
  // The timer is remembered so that a tick finishing after a newer install restarted polling does
  // not stop the new timer.
  ui::PeriodicTimer* timer = pollTimer_;
  // The deadline is checked before each fetch, so polling ends even while installs are still
  // pending.
  if (app::Clock::current().now() > pollDeadline_) {
    stopPolling();
    co_return;
  }
  QList<app::InstalledSkill> list;
  try {
    list = co_await service.fetchInstalled();
  } catch (const std::exception&) {
    co_return;  // the next tick tries again
  }
  if (!alive) co_return;
  applyInstalled(list);
  render();
  // Polling stops once every pending install has settled.
  if (pending_.empty() && pollTimer_ == timer) stopPolling();
}

bool SkillsSection::matches(const app::Skill& skill) const {
  // An empty query matches every skill. Otherwise the query is a substring of the lower-cased name
  // or description, so "pdf" matches "PDF Tools".
  if (query_.isEmpty()) return true;
  return skill.name.toLower().contains(query_) || skill.description.toLower().contains(query_);
}

void SkillsSection::render() {
  const auto texts = l10n(this);
  if (!texts) return;
  clearSkillsLayout(bodyLayout_);
  search_->setHint(texts->skillsSearchHint());
  // The search row shows only when the skill list itself will show.
  searchRow_->setVisible(!loading_ && backendStatus_ == app::AiBackendStatus::ready && !error_);

  if (loading_) {
    bodyLayout_->addWidget(centredArea(160, new ui::Spinner(36, 4, ui::argb(kSkillsAccent))));
    return;
  }
  // While provisioning, the prompt has no reserve button, only Refresh.
  if (backendStatus_ != app::AiBackendStatus::ready) {
    const bool provisioning = backendStatus_ == app::AiBackendStatus::provisioning;
    auto* prompt = new QWidget;
    prompt->setObjectName(QStringLiteral("skills_reserve_prompt"));
    auto* column = new QVBoxLayout(prompt);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(0);
    column->addWidget(new ui::Icon(provisioning ? 0xF02E8 : 0xF596, 34, ui::argb(kSkillsAccent)), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = new ui::Text(provisioning ? texts->skillsSettingUpAiTitle() : texts->skillsReserveFirstTitle(),
                               {.color = ui::argb(kSkillsTitle), .size = 16, .weight = 700});
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(6);
    auto* subtitle = new ui::Text(provisioning ? texts->skillsSettingUpAiSubtitle() : texts->skillsReserveFirstSubtitle(),
                                  {.color = ui::argb(kSkillsSubtitle), .size = 13, .lineHeight = 1.4});
    subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(subtitle);
    column->addSpacing(18);
    if (!provisioning) {
      auto* reserve = skillsFilledButton(texts->skillsReserveAiBackend(), "skills_reserve_button", 16, QMargins(20, 10, 20, 10));
      connect(reserve, &QAbstractButton::clicked, this, [this] {
        if (onOpenAiBackend_) onOpenAiBackend_();
      });
      column->addWidget(reserve, 0, Qt::AlignHCenter);
    }
    auto* refresh = skillsTextButton(texts->refresh(), "skills_reserve_refresh");
    connect(refresh, &QAbstractButton::clicked, this, &SkillsSection::reload);
    column->addWidget(refresh, 0, Qt::AlignHCenter);
    bodyLayout_->addWidget(prompt);
    return;
  }
  if (error_) {
    auto* message = new ui::Text(*error_, {.color = ui::argb(kSkillsTitle), .size = 14});
    message->setAlignment(Qt::AlignHCenter);
    auto* retry = skillsTextButton(texts->retry(), "skills_retry");
    connect(retry, &QAbstractButton::clicked, this, &SkillsSection::reload);
    bodyLayout_->addWidget(centredArea(160, message, retry));
    return;
  }

  // shown puts each id in one section only, checked in order: installed first, then featured, then
  // all. A featured skill that also appears in all is listed once, under featured.
  std::set<QString> shown;
  QList<app::Skill> installed, featured, all;
  if (catalog_) {
    for (const QList<app::Skill>* list : {&catalog_->featured, &catalog_->all}) {
      for (const app::Skill& skill : *list) {
        // Installed skills are claimed before the query is applied, so an installed skill the
        // query filters out does not drop down into featured or all.
        if (!shown.contains(skill.skillId) && stateFor(skill.skillId) == SkillInstallState::installed) {
          shown.insert(skill.skillId);
          installed.append(skill);
        }
      }
    }
    for (const app::Skill& skill : catalog_->featured) {
      // insert().second is true only the first time an id is seen.
      if (shown.insert(skill.skillId).second && matches(skill)) featured.append(skill);
    }
    for (const app::Skill& skill : catalog_->all) {
      if (shown.insert(skill.skillId).second && matches(skill)) all.append(skill);
    }
    installed.removeIf([this](const app::Skill& skill) { return !matches(skill); });
  }
  // A section with no skills gets no header either.
  const auto section = [&](const QString& header, const QList<app::Skill>& skills) {
    if (skills.isEmpty()) return;
    auto* title = new ui::Text(header, {.color = ui::argb(kSkillsAccent), .size = 13, .weight = 700, .letterSpacing = 0.5});
    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(16, 16, 16, 4);
    titleLayout->addWidget(title);
    bodyLayout_->addWidget(titleRow);
    for (const app::Skill& skill : skills) {
      const auto error = errors_.find(skill.skillId);
      // The guard makes an install callback from a card that outlives the section a no-op. The
      // skill is captured by value.
      QPointer<SkillsSection> self(this);
      bodyLayout_->addWidget(new SkillCard(
          skill, stateFor(skill.skillId),
          [self, skill] {
            if (self) ui::detach(self->install(skill), kSkillsLogger);
          },
          error == errors_.end() ? std::nullopt : std::optional(error->second), this));
    }
  };
  section(texts->skillsInstalledHeader(), installed);
  section(texts->skillsFeaturedHeader(), featured);
  section(texts->skillsAllHeader(), all);
  // This message covers a missing catalog, an empty catalog and a query that matches nothing.
  if (installed.isEmpty() && featured.isEmpty() && all.isEmpty()) {
    auto* empty = new ui::Text(texts->skillsEmpty(), {.color = ui::argb(kSkillsTitle), .size = 14});
    empty->setAlignment(Qt::AlignHCenter);
    empty->setContentsMargins(0, 28, 0, 28);
    bodyLayout_->addWidget(empty);
  }
}

}  // namespace quenvex::screens
