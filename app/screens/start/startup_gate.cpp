/*
 * Decides the app's first page. The constructor starts decide detached; decide asks the
 * IntroService once, then adds either an IntroPage sharing that service or a LockScreen to the
 * gate's own layout. Until a page is set, paintEvent fills the gate with the dark background.
 */
#include "screens/start/startup_gate.h"

#include <exception>

#include <QPainter>
#include <QVBoxLayout>

#include "screens/dark_look.h"
#include "screens/intro/intro_page.h"
#include "screens/start/lock_screen.h"
#include "services/dev_log.h"
#include "services/intro_service.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

const QString kStartupGateLogger = QStringLiteral("StartupGate");

}  // namespace

StartupGate::StartupGate(QWidget* parent) : QWidget(parent), introService_(std::make_shared<app::IntroService>()) {
  setObjectName(QStringLiteral("startup_gate"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Asked once for the life of the gate; a language change rebuilds nothing.
  ui::detach(decide(), kStartupGateLogger);
}

void StartupGate::paintEvent(QPaintEvent* event) {
  (void)event;
  // content_ is a QPointer: once a page is set nothing is painted here, and if that page is
  // deleted the background returns.
  if (content_) return;
  QPainter painter(this);
  painter.fillRect(rect(), ui::argb(dark_look::background));
}

QCoro::Task<void> StartupGate::decide() {
  // Copied so the service survives the widget during the await.
  const std::shared_ptr<app::IntroService> service = introService_;
  ui::Mounted alive(this);
  bool showIntro = false;
  QString failure;
  // Any failure leaves showIntro false, so the user goes on to device verification instead of the
  // introduction.
  try {
    showIntro = co_await service->shouldShowIntro();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  if (!failure.isNull()) {
    app::devLog(kStartupGateLogger,
                QStringLiteral("[gate] shouldShowIntro failed: %1; going on to device verification").arg(failure),
                app::LogLevel::Error);
  }
  // The failure is logged before this check, so it is recorded even when the gate is already gone.
  if (!alive) co_return;
  setContent(showIntro ? static_cast<QWidget*>(new IntroPage(service)) : new LockScreen);
}

void StartupGate::setContent(QWidget* content) {
  content_ = content;
  layout()->addWidget(content);
  content->show();
  update();
}

}  // namespace quenvex::screens
