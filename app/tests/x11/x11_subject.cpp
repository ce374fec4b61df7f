// The program part of the tests under a real X server: one of the program's
// widgets in a window of its own, driven from outside (x11_input_test.cpp)
// through the X test extension. It talks on its standard streams, one line
// each way:
//   out "ready"              the window is active and the widget has the focus
//   in  "set TEXT"           the field holds TEXT, the cursor at its end;
//   out "set X Y"            the start of its text is at (X, Y) on the screen
//   in  "copy TEXT"          the program itself holds TEXT on the clipboard
//   out "copied"             and in the selection
//   out "state TEXT"         at each F12 release: the field's text (or
//   out "taps N [M]"         the taps so far of the connect button, of a kit
//                            button, of a password field's eye, or of two
//                            kit buttons)
// TEXT is percent-encoded UTF-8. F12 is the driver's marker: X delivers keys
// in order, so at its release every key and click before it is handled.
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "screens/account/multiline_field.h"
#include "screens/ai/chat_input_bar.h"
#include "screens/home/connect_button.h"
#include "ui/buttons.h"
#include "ui/plain_text_area.h"
#include "ui/style.h"
#include "ui/text_field.h"

namespace {

using quenvex::screens::ChatInputBar;
using quenvex::screens::ConnectButton;
using quenvex::screens::MultilineField;
using quenvex::ui::PlainTextArea;

void say(const QByteArray& line) {
  std::fputs(line.constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QByteArray encoded(const QString& text) { return QUrl::toPercentEncoding(text); }
QString decoded(const QByteArray& text) { return QUrl::fromPercentEncoding(text); }

// The kit's targets of held keys: a button ("button"), a button whose click
// gives the focus to a second one ("buttons", as a sheet that opens or a
// dialog's other button), a password field's eye ("eye"). Counts each one's
// taps in `taps`; returns the widget that takes the keys, or null for another
// mode.
QWidget* keyTargets(const QString& mode, QVBoxLayout* column, std::vector<int>* taps) {
  const auto button = [&](int index) {
    auto* made = new quenvex::ui::Button;
    made->setText(QStringLiteral("Go"));
    made->setMinimumSize(120, 40);
    QObject::connect(made, &QAbstractButton::clicked, [taps, index] { ++(*taps)[index]; });
    column->addWidget(made);
    return made;
  };
  if (mode == u"button") {
    taps->assign(1, 0);
    return button(0);
  }
  if (mode == u"buttons") {
    taps->assign(2, 0);
    quenvex::ui::Button* first = button(0);
    quenvex::ui::Button* second = button(1);
    QObject::connect(first, &QAbstractButton::clicked, second, [second] { second->setFocus(Qt::OtherFocusReason); });
    return first;
  }
  if (mode == u"eye") {
    taps->assign(1, 0);
    auto* field = new quenvex::ui::TextField;
    field->setObjectName(QStringLiteral("password"));
    field->setObscured(true);
    field->setSuffixIcon(0xE8F4);
    QObject::connect(field, &quenvex::ui::TextField::suffixTapped, [field, taps] {
      field->setObscured(!field->obscured());
      ++(*taps)[0];
    });
    column->addWidget(field);
    return field->findChild<QWidget*>(QStringLiteral("password_suffix"));
  }
  return nullptr;
}

class Marker final : public QObject {
 public:
  explicit Marker(std::function<void()> onMarker) : onMarker_(std::move(onMarker)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12 &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      onMarker_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> onMarker_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quenvex::ui::applyLook(app);
  const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();

  QWidget window;
  window.resize(480, 360);
  auto* column = new QVBoxLayout(&window);
  PlainTextArea* area = nullptr;
  ConnectButton* button = nullptr;
  std::vector<int> taps;
  QWidget* keyTarget = nullptr;
  if (mode == u"chat") {
    auto* bar = new ChatInputBar;
    column->addWidget(bar);
    area = bar->field();
  } else if (mode == u"help") {
    auto* field = new MultilineField(7, 10);
    column->addWidget(field);
    area = field->input();
  } else if (mode == u"connect") {
    button = new ConnectButton;
    button->setDiameter(120);
    column->addWidget(button, 0, Qt::AlignCenter);
  } else if (!(keyTarget = keyTargets(mode, column, &taps))) {
    std::fprintf(stderr, "usage: %s chat|help|connect|button|buttons|eye\n", argv[0]);
    return 2;
  }
  QWidget* target = area ? static_cast<QWidget*>(area) : button ? static_cast<QWidget*>(button) : keyTarget;

  if (button) {
    taps.assign(1, 0);
    QObject::connect(button, &ConnectButton::tapped, [&taps] { ++taps[0]; });
  }
  Marker marker([&] {
    if (area) say("state " + encoded(area->toPlainText()));
    if (taps.empty()) return;
    QByteArray line = "taps";
    for (const int count : taps) line += ' ' + QByteArray::number(count);
    say(line);
  });
  app.installEventFilter(&marker);

  // Unbuffered: a line left in a buffer would wake no notifier.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, stdin)) {
      app.quit();  // the driver is gone
      return;
    }
    const QByteArray line = QByteArray(buffer).trimmed();
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QString text = space < 0 ? QString() : decoded(line.mid(space + 1));
    if (verb == "set" && area) {
      area->setPlainText(text);
      area->moveCursor(QTextCursor::End);
      // The field fits its height to the text: place it before saying where.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QTextCursor start(area->document());
      const QPoint at = area->viewport()->mapToGlobal(area->cursorRect(start).center());
      say("set " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
    } else if (verb == "copy") {
      QApplication::clipboard()->setText(text, QClipboard::Clipboard);
      QApplication::clipboard()->setText(text, QClipboard::Selection);
      say("copied");
    }
  });

  window.show();
  window.activateWindow();
  target->setFocus(Qt::OtherFocusReason);
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window.isActiveWindow()) {
      window.activateWindow();
      return;
    }
    if (!target->hasFocus()) {
      target->setFocus(Qt::OtherFocusReason);
      return;
    }
    ready.stop();
    say("ready");
  });
  ready.start(20);
  return app.exec();
}
