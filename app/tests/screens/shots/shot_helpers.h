#pragma once
// What the sign-in and introduction shots share: an API scripted per path on
// the fake host (unscripted paths answer 200 "{}") and input on real widgets.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QTest>

#include "engine/method_codec.h"
#include "fake_host.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "shot.h"

namespace quenvex::screens::shots {

// Answers "httpRequest" from per-path queues, as the sign-in screens' tests do.
class ScriptedApi {
 public:
  explicit ScriptedApi(ShotContext& context) : scripted_(std::make_shared<Queues>()) {
    app::AppState::instance().deviceSecret = QStringLiteral("device.secret");
    context.host.answerWith(app::kVpnChannel, "httpRequest", [queues = scripted_](const engine::EncodableValue& arguments) {
      const auto& map = std::get<engine::EncodableMap>(arguments);
      const std::string path = std::get<std::string>(map.at(engine::EncodableValue("path")));
      auto& queue = (*queues)[path];
      if (queue.empty()) return engine::MethodResponse{engine::MethodSuccess{app::test::envelope(200, "{}")}};
      engine::MethodResponse response = std::move(queue.front());
      queue.pop_front();
      return response;
    });
    context.window()->activateWindow();  // focus is only real in the active window
    test::ScreenHarness::pump();
  }

  // The next request to `path` gets this answer.
  void script(const std::string& path, int status, const std::string& body) {
    (*scripted_)[path].push_back(engine::MethodSuccess{app::test::envelope(status, body)});
  }
  // The next request to `path` does not reach the service.
  void failTransport(const std::string& path) {
    (*scripted_)[path].push_back(engine::MethodError{"unreachable", "no route to host", {}});
  }

 private:
  using Queues = std::map<std::string, std::deque<engine::MethodResponse>>;
  std::shared_ptr<Queues> scripted_;
};

// Holds every later API request unanswered: the screen stays loading.
inline void holdApi(ShotContext& context) { context.host.hold(app::kVpnChannel, "httpRequest"); }

// The visible widget of that key: a closed sheet may linger until deleted.
template <typename T = QWidget>
T* shown(ShotContext& context, const QString& key) {
  for (T* widget : context.window()->findChildren<T*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

inline void clickOn(QWidget* widget) {
  if (!widget) return;
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  test::ScreenHarness::pump();
}

inline void clickKey(ShotContext& context, const QString& key) { clickOn(shown(context, key)); }

inline void typeInto(QLineEdit* input, const QString& text) {
  if (!input) return;
  input->setFocus();
  QTest::keyClicks(input, text);
  test::ScreenHarness::pump();
}

// Tab pressed `times` in the active window, as a keyboard user moves on.
inline void pressTab(ShotContext& context, int times) {
  context.window()->activateWindow();
  test::ScreenHarness::pump();
  for (int i = 0; i < times; ++i) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : context.window(), Qt::Key_Tab);
    test::ScreenHarness::pump();
  }
}

// Tab until the widget `key` has the focus, as a keyboard user gets there.
inline void focusStop(ShotContext& context, const char* key) {
  for (int i = 0; i < 24; ++i) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->objectName() == QLatin1String(key)) return;
    pressTab(context, 1);
  }
}

inline void pressReturn(QLineEdit* input) {
  if (!input) return;
  QTest::keyClick(input, Qt::Key_Return);
  test::ScreenHarness::pump();
}

}  // namespace quenvex::screens::shots
