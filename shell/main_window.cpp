/*
 * Builds the whole window in its constructor: title, size, content, plug-ins, channels and a Quit
 * action.
 */
#include "shell/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>

#include "shell/platform_plugins.h"
#include "shell/push_channel.h"
#include "shell/vpn_channel.h"

namespace quenvex::shell {
namespace {

constexpr QSize kInitialSize(1024, 720);

}  // namespace

MainWindow::MainWindow(engine::Engine& engine, std::weak_ptr<PushNotificationBridge> push, QWidget* parent)
    : QMainWindow(parent) {
  setWindowTitle("Quenvex");
  // The 1024×720 size is applied before the view goes in, and installEngineView keeps that frame.
  resize(kInitialSize);
  installEngineView(engine.createView());
  registerPlatformPlugins(engine.plugins());
  openVpnChannel(engine.messenger());
  openPushChannel(engine.messenger(), std::move(push));
  addQuitShortcut();
}

void MainWindow::addQuitShortcut() {
  auto* quit = new QAction(QStringLiteral("Quit"), this);
  quit->setObjectName(QStringLiteral("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The application context makes Ctrl+Q work whichever window has focus.
  quit->setShortcutContext(Qt::ApplicationShortcut);
  addAction(quit);
  // Queued: the key event finishes before the event loop winds down.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::installEngineView(QWidget* view) {
  // The frame is saved and restored because setting a central widget may change the window's
  // geometry.
  const QRect frame = geometry();
  setCentralWidget(view);
  setGeometry(frame);
}

}  // namespace quenvex::shell
