// The application's key gate: a held key acts once a physical press on every
// kind of target, the widget that takes the focus during a hold gets none of
// it, a release made with a modifier held still ends the press, and held keys
// still type into text fields. Keys come as held_keys.h sends them.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ui/buttons.h"
#include "ui/focus_ring.h"
#include "ui/text.h"
#include "ui/text_field.h"

#include "held_keys.h"

namespace quenvex::ui {
namespace {

using test::holdKey;
using test::sendKey;
using test::theKeyClock;

struct Window {
  Window() {
    widget.resize(400, 300);
    column = new QVBoxLayout(&widget);
  }
  void show(QWidget* focus) {
    widget.show();
    widget.activateWindow();
    QApplication::setActiveWindow(&widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    focus->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), focus);
  }
  QWidget widget;
  QVBoxLayout* column;
};

// A target of each kind in `window`, counting its actions; returns the widget
// that takes the keys for it.
using MakeTarget = std::function<QWidget*(Window& window, int* actions)>;

QWidget* kitButton(Window& window, int* actions) {
  auto* button = new Button;
  button->setText(QStringLiteral("Go"));
  QObject::connect(button, &QAbstractButton::clicked, [actions] { ++*actions; });
  window.column->addWidget(button);
  return button;
}

QWidget* paintedTarget(Window& window, int* actions) {
  auto* target = new QWidget;
  target->setMinimumSize(80, 40);
  acceptKeyboardTaps(target, [actions] { ++*actions; });
  window.column->addWidget(target);
  return target;
}

QWidget* passwordEye(Window& window, int* actions) {
  auto* field = new TextField;
  field->setObjectName(QStringLiteral("password"));
  field->setObscured(true);
  field->setSuffixIcon(0xE8F4);
  QObject::connect(field, &TextField::suffixTapped, [field, actions] {
    field->setObscured(!field->obscured());
    ++*actions;
  });
  window.column->addWidget(field);
  return field->findChild<QWidget*>(QStringLiteral("password_suffix"));
}

QWidget* textLink(Window& window, int* actions) {
  auto* text = new Text;
  text->setRuns({TextRun{QStringLiteral("Read the "), {}}, TextRun{QStringLiteral("terms"), {}, [actions] { ++*actions; }}});
  window.column->addWidget(text);
  return text;
}

struct TargetCase {
  const char* name;
  MakeTarget make;
  std::vector<Qt::Key> keys;
};

const TargetCase kTargets[] = {
    {"kit button", kitButton, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}},
    {"painted target", paintedTarget, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}},
    {"password eye", passwordEye, {Qt::Key_Return, Qt::Key_Space}},
    {"text link", textLink, {Qt::Key_Return, Qt::Key_Space}},
};

TEST(KeyGateTest, AHeldKeyActsOncePerPressOnEveryTarget) {
  for (const TargetCase& c : kTargets) {
    for (const Qt::Key key : c.keys) {
      SCOPED_TRACE(testing::Message() << c.name << ", key " << QKeySequence(key).toString().toStdString());
      Window window;
      int actions = 0;
      QWidget* target = c.make(window, &actions);
      ASSERT_NE(target, nullptr);
      ASSERT_NO_FATAL_FAILURE(window.show(target));
      ASSERT_NO_FATAL_FAILURE(holdKey(key));
      EXPECT_EQ(actions, 1);
      // Quick presses one after another each act.
      for (int press = 0; press < 2; ++press) {
        theKeyClock += 30;
        ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyPress, key, theKeyClock));
        theKeyClock += 30;
        ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyRelease, key, theKeyClock));
      }
      EXPECT_EQ(actions, 3);
    }
  }
}

// The first button's click gives the focus to the second (a sheet that
// opens, a dialog's other button): the rest of the hold is no press there.
TEST(KeyGateTest, TheWidgetThatTakesTheFocusDuringAHoldDoesNotAct) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    Window window;
    int firstClicks = 0;
    int secondClicks = 0;
    QWidget* first = kitButton(window, &firstClicks);
    QWidget* second = kitButton(window, &secondClicks);
    QObject::connect(static_cast<Button*>(first), &QAbstractButton::clicked, second,
                     [second] { second->setFocus(Qt::OtherFocusReason); });
    ASSERT_NO_FATAL_FAILURE(window.show(first));
    ASSERT_NO_FATAL_FAILURE(holdKey(key));
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 0);
    EXPECT_EQ(QApplication::focusWidget(), second);
    // A new press there is its own.
    theKeyClock += 30;
    ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyPress, key, theKeyClock));
    theKeyClock += 30;
    ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyRelease, key, theKeyClock));
    EXPECT_EQ(secondClicks, 1);
  }
  // A field that takes the focus during a held Space types no spaces.
  Window window;
  int clicks = 0;
  QWidget* button = kitButton(window, &clicks);
  auto* field = new QLineEdit;
  window.column->addWidget(field);
  QObject::connect(static_cast<Button*>(button), &QAbstractButton::pressed, field, [field] { field->setFocus(); });
  ASSERT_NO_FATAL_FAILURE(window.show(button));
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Space, QStringLiteral(" ")));
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_EQ(field->text(), QString());
}

// A release made with Shift, Ctrl or Alt down still ends the press: the next
// press acts.
TEST(KeyGateTest, AReleaseWithAModifierHeldEndsThePress) {
  for (const MakeTarget& make : {MakeTarget(paintedTarget), MakeTarget(kitButton)}) {
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
      SCOPED_TRACE(modifier);
      Window window;
      int actions = 0;
      ASSERT_NO_FATAL_FAILURE(window.show(make(window, &actions)));
      for (int press = 0; press < 2; ++press) {
        theKeyClock += 100;
        ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyPress, Qt::Key_Return, theKeyClock));
        theKeyClock += 100;
        ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyRelease, Qt::Key_Return, theKeyClock, false, modifier));
      }
      EXPECT_EQ(actions, 2);
    }
  }
}

// A program types keys faster than the window system's clock ticks: the
// stamp of a release is that of the next press, as in a repeat. Only a press
// straight after its own key's release is a repeat of it; after other keys,
// it is a press of its own and acts, wherever the focus is by then.
TEST(KeyGateTest, KeysTypedWithinOneTickEachAct) {
  Window window;
  int clicks = 0;
  QWidget* button = kitButton(window, &clicks);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  window.column->addWidget(first);
  window.column->addWidget(second);
  ASSERT_NO_FATAL_FAILURE(window.show(button));
  theKeyClock += 1000;
  const auto type = [](Qt::Key key, const QString& text = QString()) {
    ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyPress, key, theKeyClock, false, Qt::NoModifier, text));
    ASSERT_NO_FATAL_FAILURE(sendKey(QEvent::KeyRelease, key, theKeyClock, false, Qt::NoModifier, text));
  };
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space}) ASSERT_NO_FATAL_FAILURE(type(key));
  EXPECT_EQ(clicks, 3);
  first->setFocus();
  ASSERT_NO_FATAL_FAILURE(type(Qt::Key_A, QStringLiteral("a")));
  ASSERT_NO_FATAL_FAILURE(type(Qt::Key_B, QStringLiteral("b")));
  second->setFocus();
  ASSERT_NO_FATAL_FAILURE(type(Qt::Key_A, QStringLiteral("a")));
  EXPECT_EQ(first->text(), QStringLiteral("ab"));
  EXPECT_EQ(second->text(), QStringLiteral("a"));
}

// Held keys type on in a field, marked as repeats or not: a letter and Space
// in any field, Return as a line break in a multi-line one. Return in a
// one-line field submits it once a press.
TEST(KeyGateTest, HeldKeysTypeOnInFieldsAndSubmitOnce) {
  Window window;
  auto* field = new TextField;
  auto* area = new QPlainTextEdit;
  window.column->addWidget(field);
  window.column->addWidget(area);
  int submits = 0;
  QObject::connect(field, &TextField::submitted, [&submits] { ++submits; });
  ASSERT_NO_FATAL_FAILURE(window.show(field->input()));
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_A, QStringLiteral("a")));
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Space, QStringLiteral(" ")));
  EXPECT_EQ(field->text(), QString(25, u'a') + QString(25, u' '));
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Return, QStringLiteral("\r")));
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Enter, QStringLiteral("\r")));
  EXPECT_EQ(submits, 2);
  // A password is typed the same.
  field->setText(QString());
  field->setObscured(true);
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Space, QStringLiteral(" ")));
  EXPECT_EQ(field->text(), QString(25, u' '));
  area->setFocus();
  ASSERT_NO_FATAL_FAILURE(holdKey(Qt::Key_Return, QStringLiteral("\r")));
  EXPECT_EQ(area->toPlainText(), QString(25, u'\n'));
}

}  // namespace
}  // namespace quenvex::ui
