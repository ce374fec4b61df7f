#include "screen_fixture.h"

#include <QCoreApplication>
#include <QEvent>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_scope.h"
#include "l10n/locale.h"
#include "ui/detach.h"
#include "ui/style.h"

namespace quenvex::screens::test {

void ScreenTest::SetUp() {
  ServicesTest::SetUp();
  ui::Environment::instance().set(false, 1.0);
  window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("window"));
  window->resize(1000, 800);
  navigator = new ui::Navigator(window.get());
  snackBars = new ui::SnackBars(window.get());
  setLanguage(QStringLiteral("en"));
  window->show();
  pump();
}

void ScreenTest::TearDown() {
  window.reset();
  pump();
  ServicesTest::TearDown();
}

void ScreenTest::setLanguage(const QString& language) {
  const QStringList parts = language.split(QLatin1Char('-'));
  const Locale locale(parts.value(0), parts.value(1));
  auto table = lookupAppLocalizations(locale);
  ASSERT_TRUE(table.has_value()) << language.toStdString();
  AppLocalizationsScope::install(window.get(), std::shared_ptr<const AppLocalizations>(std::move(*table)));
  window->setLayoutDirection(language == QStringLiteral("fa") ? Qt::RightToLeft : Qt::LeftToRight);
  QEvent change(QEvent::LanguageChange);
  for (QWidget* widget : window->findChildren<QWidget*>()) QCoreApplication::sendEvent(widget, &change);
  pump();
}

void ScreenTest::open(QWidget* page) {
  ui::detach(navigator->push(page), QStringLiteral("ScreenTest"));
  pump();
}

void ScreenTest::pump() {
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void ScreenTest::advance(std::chrono::milliseconds by) {
  // Step in frames so animations and one-second tickers see each moment.
  constexpr std::chrono::milliseconds kFrame(16);
  while (by > std::chrono::milliseconds(0)) {
    const auto step = std::min(by, kFrame);
    clock.advance(step);
    by -= step;
    pump();
  }
}

}  // namespace quenvex::screens::test
