// The main window with the real libApp.so: the frame survives installing the
// content, the window draws, and closing it ends the event loop.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "qt_test_support.h"
#include "recording_push_bridge.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "shell/platform_plugins.h"
#include "testing/test_run.h"

namespace quenvex::shell {
namespace {

// One engine a window, as in the program.
std::unique_ptr<engine::Engine> makeEngine() {
  auto library = engine::AppLibrary::load(engine::appLibraryPath());
  if (!library) throw std::runtime_error(library.error().text());
  return std::make_unique<engine::Engine>(std::move(*library));
}

class MainWindowTest : public testing::Test {
 protected:
  std::unique_ptr<engine::Engine> engine_ = makeEngine();
};

// Content that brings its own frame: as it joins a window it moves and
// resizes that window to the place and size it prefers.
class FrameClaimingContent final : public QLabel {
 public:
  static constexpr QRect kClaimed{10, 20, 900, 700};
  FrameClaimingContent() : QLabel("content") {}
  bool claimed = false;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ParentChange && parentWidget() != nullptr) {
      window()->setGeometry(kClaimed);
      claimed = true;
    }
    return QLabel::event(event);
  }
};

TEST_F(MainWindowTest, InstallingContentKeepsTheFrame) {
  for (const bool shownFirst : {false, true}) {
    SCOPED_TRACE(shownFirst ? "installed into a shown window" : "installed before the window is shown");
    auto engine = makeEngine();
    MainWindow window(*engine);
    const QRect frame(120, 80, 640, 480);
    window.setGeometry(frame);
    if (shownFirst) window.show();
    engine::test::drainEvents();
    auto* content = new FrameClaimingContent;
    window.installEngineView(content);
    ASSERT_TRUE(content->claimed);
    window.show();
    engine::test::drainEvents();
    EXPECT_EQ(window.geometry(), frame);
  }
}

TEST_F(MainWindowTest, ShowsTheApplicationsRootWidgetAndDraws) {
  MainWindow window(*engine_);
  ASSERT_NE(window.centralWidget(), nullptr);
  EXPECT_EQ(window.centralWidget()->objectName(), "quenvexRoot");
  window.show();
  engine::test::drainEvents();
  const QImage picture = window.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(
      picture.save(QString::fromStdString(quenvex_test::run_kept_file("quenvex-main-window.png").string())));
  // What the window shows in its content is what the root widget draws. The
  // first page animates, so the point is one of its still background, near
  // the root's corner, rather than one the next frame may change.
  QWidget* root = window.centralWidget();
  const QPoint inside(8, 8);
  const QImage drawn = root->grab().toImage();
  EXPECT_EQ(picture.pixelColor(root->geometry().topLeft() + inside), drawn.pixelColor(inside));
}

TEST_F(MainWindowTest, RegistersEveryPlatformPluginInOrder) {
  MainWindow window(*engine_);
  std::vector<std::string> expected;
  for (const auto& plugin : platformPlugins()) expected.push_back(plugin.name);
  EXPECT_EQ(engine_->plugins().pluginNames(), expected);
  EXPECT_EQ(expected.front(), "application_links");
  EXPECT_EQ(expected.back(), "url_launcher");
}

TEST_F(MainWindowTest, ClosingTheLastWindowEndsTheEventLoop) {
  auto* application = qApp;
  AppDelegate delegate(*application, std::make_shared<test::RecordingPushBridge>());
  MainWindow window(*engine_);
  window.show();
  QTimer::singleShot(0, &window, &QWidget::close);
  // A guard against a hang: a loop that does not end by itself exits with 99.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
}

// Ctrl+Q ends the program wherever the focus is, without a window closed first.
TEST_F(MainWindowTest, ControlQQuits) {
  MainWindow window(*engine_);
  window.show();
  engine::test::drainEvents();
  QTimer::singleShot(0, &window, [&window] {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST(AppDelegate, RemoteNotificationEntriesReachThePushBridge) {
  auto bridge = std::make_shared<test::RecordingPushBridge>();
  AppDelegate delegate(*qApp, bridge);
  delegate.didRegisterForRemoteNotifications(QByteArray::fromHex("0aff"));
  delegate.didFailToRegisterForRemoteNotifications("no network");
  EXPECT_EQ(bridge->tokens, std::vector<QByteArray>{QByteArray::fromHex("0aff")});
  EXPECT_EQ(bridge->failures, std::vector<QString>{"no network"});
}

}  // namespace
}  // namespace quenvex::shell
