/*
 * Builds a shown window holding a navigator and a snack-bar host, and drives screens in it. Each
 * step that changes the window ends in pump(), so its posted work has run by the time the call
 * returns. advance() moves time on the manual clock frame by frame, or on the real event loop when
 * another clock is installed.
 */
#include "screen_harness.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_scope.h"
#include "l10n/locale.h"
#include "ui/detach.h"

namespace quenvex::screens::test {

// Navigator and snack bars are children of the window, so it deletes them; the raw pointers hold
// only while window_ lives.
ScreenHarness::ScreenHarness(app::ManualClock& clock, QSize size)
    : clock_(clock),
      window_(std::make_unique<QWidget>()),
      navigator_(new ui::Navigator(window_.get())),
      snackBars_(new ui::SnackBars(window_.get())) {
  window_->setObjectName(QStringLiteral("window"));
  window_->resize(size);
  setLanguage(QStringLiteral("en"));
  window_->show();
  pump();
}

ScreenHarness::~ScreenHarness() {
  window_.reset();
  pump();
}

bool ScreenHarness::setLanguage(const QString& language) {
  // "zh-Hans" splits into "zh" and "Hans"; for "en", value(1) gives an empty script.
  const QStringList parts = language.split(QLatin1Char('-'));
  auto table = lookupAppLocalizations(Locale(parts.value(0), parts.value(1)));
  if (!table) return false;
  AppLocalizationsScope::install(window_.get(), std::shared_ptr<const AppLocalizations>(std::move(*table)));
  window_->setLayoutDirection(parts.value(0) == QStringLiteral("fa") ? Qt::RightToLeft : Qt::LeftToRight);
  QEvent change(QEvent::LanguageChange);  // passed on to every child
  QCoreApplication::sendEvent(window_.get(), &change);
  pump();
  return true;
}

void ScreenHarness::open(QWidget* page) {
  ui::detach(navigator_->push(page), QStringLiteral("ScreenHarness"));
  pump();
}

void ScreenHarness::pump() {
  // A fixed five rounds, not a loop until idle: work posted during the fifth round waits for the
  // next pump.
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void ScreenHarness::advance(std::chrono::milliseconds by) {
  if (&app::Clock::current() != &clock_) {
    // On the real clock (the UI benchmark): the time passes in the event loop.
    QEventLoop loop;
    QTimer::singleShot(by, &loop, &QEventLoop::quit);
    loop.exec();
    pump();
    return;
  }
  // advance(40ms) steps 16, 16 and 8 ms, with a pump after each.
  constexpr std::chrono::milliseconds kFrame(16);
  while (by > std::chrono::milliseconds(0)) {
    const auto step = std::min(by, kFrame);
    clock_.advance(step);
    by -= step;
    pump();
  }
}

}  // namespace quenvex::screens::test
