/*
 * Builds the introduction page as one column: Skip, a pager of slide views, the dots and a main
 * button, centred to the form width. Every slide's hero reads the same 8 s illustration clock. The
 * pager's pageChanged sets page_, and render() turns page_ into Skip's enabled state, the main
 * button's text and the dots; reaching or leaving the last slide also runs Skip's fade backwards
 * or forwards. Skip, or the main button on the last slide, runs finish(), which records the
 * introduction as seen and then replaces the navigator's top route with LockScreen. Language,
 * environment and show events all go through retranslate(), which ends in render().
 */
#include "screens/intro/intro_page.h"

#include <exception>

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/intro/intro_dots.h"
#include "screens/intro/intro_pager.h"
#include "screens/intro/intro_slide_view.h"
#include "screens/intro/intro_slides.h"
#include "screens/start/lock_screen.h"
#include "services/dev_log.h"
#include "services/intro_service.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/responsive_center.h"
#include "ui/style.h"

namespace quenvex::screens {

using namespace intro;

namespace {

const QString kLogger = QStringLiteral("IntroPage");
// The period of the illustration clock; it repeats unless reduced motion holds it at progress 0.
constexpr std::chrono::milliseconds kClockCycle(8000);
constexpr std::chrono::milliseconds kSkipFade(200);
constexpr int kSkipRoom = 4;  // above and below the 40 high Skip
// With four slides this is 3; page_ is compared against it to pick the last slide's texts, disable
// Skip and run its fade.
constexpr int kLastSlide = kSlideCount - 1;

// Called with skipFade_'s current value on every fade tick and on every retranslate, so a language
// change keeps Skip's present opacity rather than resetting it; only the foreground takes the
// opacity.
ui::ButtonStyle skipStyle(double opacity) {
  ui::ButtonStyle style;
  style.foreground = ui::withOpacity(ui::argb(colors::grey), opacity);
  style.label = {ui::argb(colors::grey), 15, 400, 0, 0, {}};
  style.padding = QMargins(12, 8, 12, 8);
  style.height = 40;
  style.radius = 20;
  return style;
}

ui::ButtonStyle mainButtonStyle() {
  ui::ButtonStyle style;
  style.fill = ui::argb(colors::accent);
  style.foreground = Qt::white;
  style.label = {Qt::white, 16, 600, 0, 0, {}};
  style.padding = QMargins(16, 16, 16, 16);
  style.radius = 14;
  style.fullWidth = true;
  return style;
}

}  // namespace

// The order matters: buildColumn() must create skip_, pager_ and the other widgets before
// connectActions() wires them; followMotionSetting() then starts or holds the clock; retranslate()
// fills the texts, which buildColumn() leaves empty.
IntroPage::IntroPage(std::shared_ptr<app::IntroService> introService, QWidget* parent)
    : QWidget(parent),
      introService_(std::move(introService)),
      clock_(new ui::Animation(kClockCycle, QEasingCurve::Linear, this)),
      skipFade_(new ui::Animation(kSkipFade, QEasingCurve::Linear, this)) {
  setObjectName(QStringLiteral("intro_page"));
  clock_->setObjectName(QStringLiteral("intro_illustration_clock"));
  skipFade_->setObjectName(QStringLiteral("intro_skip_fade"));
  // Skip starts at the fade's end; reaching the last slide runs the fade in reverse and leaving it
  // runs it forward again.
  skipFade_->setProgress(1);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(new ui::ResponsiveCenter(ui::kFormMaxWidth, buildColumn()));
  connectActions();
  followMotionSetting();
  retranslate();
}

// Top to bottom: Skip, the slides, the dots, the main button.
QWidget* IntroPage::buildColumn() {
  auto* column = new QWidget;
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  skip_ = new ui::Button;
  skip_->setObjectName(QStringLiteral("intro_skip"));
  skip_->setMinimumWidth(64);
  // Skip stays at the right edge in both directions, in a row of 48 (the
  // least a tap target takes), so its focus ring has room above it.
  layout->addSpacing(kSkipRoom);
  layout->addWidget(skip_, 0, Qt::AlignRight | Qt::AlignAbsolute);
  layout->addSpacing(kSkipRoom);

  pager_ = new IntroPager;
  pager_->setObjectName(QStringLiteral("intro_pager"));
  // Each slide's picture and bullet rows; the texts come with retranslate().
  const auto slides = localizedSlides(*l10n(this));
  for (int index = 0; index < kSlideCount; ++index) {
    const IntroSlide& content = slides[static_cast<std::size_t>(index)];
    // Every slide gets the same clock_, so all heroes share one phase while it runs.
    auto* slide = new IntroSlideView(content.hero, static_cast<int>(content.bullets.size()), clock_);
    slide->setObjectName(QStringLiteral("intro_slide_%1").arg(index));
    slides_[static_cast<std::size_t>(index)] = slide;
    pager_->addPage(slide);
  }
  // Stretch 1 gives the pager all the height the fixed rows leave.
  layout->addWidget(pager_, 1);
  layout->addSpacing(8);
  dots_ = new IntroDots(kSlideCount);
  dots_->setObjectName(QStringLiteral("intro_dots"));
  layout->addWidget(dots_, 0, Qt::AlignHCenter);
  layout->addSpacing(28);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(32, 0, 32, 0);
  mainButton_ = new ui::Button;
  mainButton_->setObjectName(QStringLiteral("intro_main_button"));
  buttonRow->addWidget(mainButton_);
  layout->addLayout(buttonRow);
  layout->addSpacing(32);

  return column;
}

void IntroPage::connectActions() {
  connect(skipFade_, &ui::Animation::changed, this, [this] { skip_->setButtonStyle(skipStyle(skipFade_->value())); });
  // Skip finishes from any slide, without going through next().
  connect(skip_, &ui::Button::clicked, this, [this] { ui::detach(finish(), kLogger); });
  connect(mainButton_, &ui::Button::clicked, this, [this] { next(); });
  connect(pager_, &IntroPager::pageChanged, this, [this](int page) { onPageChanged(page); });
  // An environment change can switch reduced motion and the language or text scale together, so
  // both are followed.
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, [this] {
    followMotionSetting();
    retranslate();
  });
}

void IntroPage::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  // The slide views do not fill their own backgrounds, so this fill is the colour behind every
  // slide.
  painter.fillRect(rect(), ui::argb(colors::background));
}

void IntroPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslate();
}

// The page may be built before it lies in the window that holds the
// language's table (the gate builds it, then the navigator takes the gate).
void IntroPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  retranslate();
}

// slides.size() is kSlideCount, which matches the four entries of slides_, so each index has a
// view.
void IntroPage::retranslate() {
  const auto table = l10n(this);
  const auto slides = localizedSlides(*table);
  for (std::size_t index = 0; index < slides.size(); ++index) slides_[index]->setSlide(slides[index]);
  // Restyled with the fade's current value so the fonts follow a text-scale change without
  // resetting Skip's opacity.
  skip_->setButtonStyle(skipStyle(skipFade_->value()));
  skip_->setText(table->introSkip());
  mainButton_->setButtonStyle(mainButtonStyle());
  render();
}

void IntroPage::render() {
  // Reads page_ only; onPageChanged() and retranslate() both call this after changing what it
  // shows.
  const auto table = l10n(this);
  const bool last = page_ == kLastSlide;
  skip_->setEnabled(!last);
  mainButton_->setText(last ? table->introGetStarted() : table->introNext());
  dots_->setPage(page_);
}

// Reduced motion stops only the illustrations, at phase 0.
void IntroPage::followMotionSetting() {
  if (ui::Environment::instance().reducedMotion()) {
    clock_->stop();
    // After stopping, the progress is set to 0 so every hero stands in its resting pose rather
    // than where the clock happened to stop.
    clock_->setProgress(0);
  } else if (!clock_->isRunning()) {
    clock_->repeat();
  }
}

void IntroPage::onPageChanged(int page) {
  // The pager emits only on a change, but this guard also keeps the fade from running twice for
  // the same page.
  if (page == page_) return;
  const bool wasLast = page_ == kLastSlide;
  page_ = page;
  // Example: moving from slide 2 to 3 reverses the fade, hiding Skip; moving from 3 back to 2 runs
  // it forward; moving from 1 to 2 leaves it alone.
  if (page_ == kLastSlide) skipFade_->reverse();
  if (wasLast && page_ != kLastSlide) skipFade_->forward();
  render();
}

void IntroPage::next() {
  // On the last slide the main button reads Get started and finishes instead of paging.
  if (page_ == kLastSlide) {
    ui::detach(finish(), kLogger);
    return;
  }
  // page_ does not change here; it follows when the pager emits pageChanged halfway through the
  // move.
  pager_->animateToPage(page_ + 1);
}

QCoro::Task<void> IntroPage::finish() {
  // A local copy of the shared pointer keeps the service alive across the co_await even if the
  // page is destroyed meanwhile.
  const std::shared_ptr<app::IntroService> service = introService_;
  ui::Mounted alive(this);
  QString failure;
  try {
    co_await service->markIntroSeen();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  if (!failure.isNull()) {
    // The user goes on all the same: a store that cannot be written would
    // otherwise hold every start on the introduction with no way forward.
    app::devLog(kLogger, QStringLiteral("[finish] markIntroSeen failed: ") + failure, app::LogLevel::Error);
  }
  // The page may have been destroyed while the service was writing; after that, nothing of this
  // may be touched.
  if (!alive) co_return;
  ui::Navigator* navigator = ui::Navigator::of(this);
  // A page shown outside a navigator has no route to replace, so it stays where it is.
  if (!navigator) co_return;
  ui::detach(navigator->replaceTop(new LockScreen), kLogger);
}

}  // namespace quenvex::screens
