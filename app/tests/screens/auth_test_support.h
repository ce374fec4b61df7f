#pragma once
// Common ground of the sign-in screens' tests: a device secret in the state
// and an API whose answers are scripted per path (unscripted paths answer
// 200 "{}"), with the requests it saw.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include "screen_fixture.h"
#include "services/host_channel.h"
#include "ui/text.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::screens::test {

struct ApiRequest {
  std::string path;
  QByteArray body;
};

class AuthScreenTest : public ScreenTest {
 protected:
  static constexpr const char* kToken = "h.e.s";

  void SetUp() override {
    ScreenTest::SetUp();
    window->activateWindow();  // focus is only real in the active window
    pump();
    app::AppState::instance().deviceSecret = QStringLiteral("device.secret");
    host.answerWith(app::kVpnChannel, "httpRequest",
                    [this](const engine::EncodableValue& arguments) { return respond(arguments); });
  }

  // The next request to `path` gets this answer.
  void script(const std::string& path, int status, const std::string& body) {
    scripted_[path].push_back(engine::MethodSuccess{app::test::envelope(status, body)});
  }
  // The next request to `path` does not reach the service.
  void failTransport(const std::string& path) {
    scripted_[path].push_back(engine::MethodError{"unreachable", "no route to host", {}});
  }
  // One row of a table of failures: the answer to script and the text shown.
  struct FailureCase {
    const char* name;
    int status;  // 0: the request does not reach the service
    std::string body;
    QString shown;
  };
  // The next request to `path` gets the row's answer.
  void answer(const std::string& path, const FailureCase& row) {
    if (row.status == 0) {
      failTransport(path);
    } else {
      script(path, row.status, row.body);
    }
  }
  // Requests to the sign-in paths ("/api/v1/auth/..."), in order.
  std::vector<ApiRequest> authRequests() const {
    std::vector<ApiRequest> out;
    for (const auto& request : requests_) {
      if (request.path.rfind("/api/v1/auth/", 0) == 0) out.push_back(request);
    }
    return out;
  }
  int requestsTo(const std::string& path) const {
    int count = 0;
    for (const auto& request : requests_) count += request.path == path ? 1 : 0;
    return count;
  }

  // Input helpers on real widgets.
  void type(QLineEdit* input, const QString& text) {
    input->setFocus();
    QTest::keyClicks(input, text);
    pump();
  }
  void pressReturn(QLineEdit* input) {
    QTest::keyClick(input, Qt::Key_Return);
    pump();
  }
  void paste(QLineEdit* input, const QString& text) {
    QApplication::clipboard()->setText(text);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    pump();
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    pump();
  }
  // The visible widget of that key: a closed sheet may linger until deleted.
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    for (T* widget : window->findChildren<T*>(key)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The shown text that holds `part`, or null.
  ui::Text* shownTextHolding(const QString& part) const {
    for (ui::Text* text : window->findChildren<ui::Text*>()) {
      if (text->isVisible() && text->text().contains(part)) return text;
    }
    return nullptr;
  }
  // An address of 60 characters in the widest letter: wider than any card.
  static QString wideAddress() { return QString(48, QLatin1Char('m')) + QStringLiteral("@example.org"); }
  // The text holding `part` shows it all: nothing elided, as tall as its
  // lines at its width, within `box`'s padding and not clipped by anything
  // around it.
  void expectShownWhole(const QString& part, QWidget* box) const {
    ui::Text* text = shownTextHolding(part);
    ASSERT_NE(text, nullptr) << part.toStdString();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text->shownText(), text->text());
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "at width " << text->width();
    const QRect padded = box->layout() ? box->layout()->contentsRect() : box->rect();
    const QRect placed(text->mapTo(box, QPoint(0, 0)), text->size());
    EXPECT_TRUE(padded.contains(placed)) << "placed at x " << placed.x() << ", width " << placed.width()
                                         << " in x " << padded.x() << ", width " << padded.width();
    EXPECT_EQ(text->visibleRegion().boundingRect(), text->rect()) << "clipped";
  }
  QString textOf(const QString& key) const {
    auto* text = find<ui::Text>(key);
    return text ? text->text() : QStringLiteral("<missing %1>").arg(key);
  }

 private:
  engine::MethodResponse respond(const engine::EncodableValue& arguments) {
    const auto& map = std::get<engine::EncodableMap>(arguments);
    const std::string path = std::get<std::string>(map.at(engine::EncodableValue("path")));
    QByteArray body;
    if (auto it = map.find(engine::EncodableValue("body")); it != map.end()) {
      if (const auto* bytes = std::get_if<engine::ByteList>(&it->second)) {
        body = QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
      }
    }
    requests_.push_back({path, body});
    auto& queue = scripted_[path];
    if (queue.empty()) return engine::MethodSuccess{app::test::envelope(200, "{}")};
    engine::MethodResponse response = std::move(queue.front());
    queue.pop_front();
    return response;
  }

  std::map<std::string, std::deque<engine::MethodResponse>> scripted_;
  std::vector<ApiRequest> requests_;
};

}  // namespace quenvex::screens::test
