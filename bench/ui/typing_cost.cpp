/*
 * Builds one of three text fields in its own shown window, fills it by pasting a generated text
 * through the system clipboard, then sends key presses at its editor and times each until the
 * events it caused, repaint included, are processed. Subject owns the widget and points at the
 * QPlainTextEdit inside it, so every measurement works on that editor whatever the field. A
 * QApplication must exist first, since widgets are shown and the clipboard is used.
 */
#include "typing_cost.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "screens/account/multiline_field.h"
#include "screens/ai/chat_input_bar.h"
#include "ui/style.h"

namespace quenvex::bench {

namespace {

constexpr int kWindowWidth = 720;

// Elapsed nanoseconds as fractional milliseconds, so sub-millisecond key times keep their
// precision.
double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The window holding the field, and the field's editor.
struct Subject {
  std::unique_ptr<QWidget> window;
  // Not owned by Subject; for bare it is the window itself.
  QPlainTextEdit* editor = nullptr;
};

Subject makeSubject(TypingField field) {
  Subject subject;
  switch (field) {
    case TypingField::bare: {
      auto* editor = new QPlainTextEdit;
      editor->setFont(ui::textFont(15));
      editor->resize(kWindowWidth, 200);
      subject.window.reset(editor);
      subject.editor = editor;
      break;
    }
    case TypingField::chat: {
      auto* bar = new screens::ChatInputBar;
      // Width fixed, height taken from the bar's own size hint.
      bar->resize(kWindowWidth, bar->sizeHint().height());
      subject.window.reset(bar);
      subject.editor = bar->field();
      break;
    }
    case TypingField::help: {
      // As the help page styles its description.
      auto* description = new screens::MultilineField(7, 10);
      ui::TextFieldStyle style;
      style.text = {.color = ui::argb(0xFF2D2D4E), .size = 15};
      style.label = {.color = ui::argb(0xFF757575), .size = 15};
      style.padding = QMargins(14, 14, 14, 14);
      description->setFieldStyle(style);
      description->setLabel(QStringLiteral("Description of issue"));
      description->setPrefixIcon(983823);
      description->resize(kWindowWidth, description->sizeHint().height());
      subject.window.reset(description);
      subject.editor = description->input();
      break;
    }
  }
  // Shown and focused before anything is typed, so key events reach a visible, focused editor and
  // repaints really happen.
  subject.window->show();
  subject.editor->setFocus();
  return subject;
}

// Everything the change left to do, done: what it marked for drawing drawn
// (the repaint is a posted event as well).
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

void typeKey(QPlainTextEdit* editor) {
  // Sent with sendEvent, so the x is inserted before typeKey returns and only posted work is left
  // for settle.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(editor, &press);
  QApplication::sendEvent(editor, &release);
}

}  // namespace

QString typingText(int bytes, int lineLength) {
  const QString words = QStringLiteral("the tunnel drops every night at ten and comes back at six ");
  QString text;
  text.reserve(bytes);
  while (text.size() < bytes) {
    // Characters are picked by their position in the whole text: with lineLength 4, positions 3,
    // 7, 11 get a newline, so each line is 3 letters plus the break. With lineLength 0 no break is
    // ever inserted.
    const int column = lineLength > 0 ? static_cast<int>(text.size() % lineLength) : 0;
    if (lineLength > 0 && column == lineLength - 1) {
      text += QLatin1Char('\n');
    } else {
      text += words.at(text.size() % words.size());
    }
  }
  return text;
}

const char* nameOf(TypingField field) {
  switch (field) {
    case TypingField::bare: return "bare QPlainTextEdit";
    case TypingField::chat: return "chat input";
    case TypingField::help: return "help description";
  }
  // Reached only by a value outside the three listed.
  return "";
}

TypingCost measureTyping(TypingField field, const QString& text, int keys) {
  TypingCost cost;
  Subject subject = makeSubject(field);
  settle();

  // Pasted as a user pastes: through the clipboard and the field's paste.
  QGuiApplication::clipboard()->setText(text);
  QElapsedTimer paste;
  paste.start();
  subject.editor->paste();
  settle();
  // Includes settle, so the time covers the layout and repaint the pasted text causes.
  cost.pasteMs = msSince(paste);

  std::vector<double> times;
  for (int key = 0; key < keys; ++key) {
    QElapsedTimer timer;
    timer.start();
    typeKey(subject.editor);
    settle();
    // Every key appends one more x, so key n is typed into the text plus n characters.
    times.push_back(msSince(timer));
  }
  std::sort(times.begin(), times.end());
  cost.keys = keys;
  if (!times.empty()) {
    // Upper median: of 4 sorted times it takes the third, of 5 the middle one. With keys 0 both
    // stay at 0.
    cost.keyMs = times[times.size() / 2];
    cost.worstKeyMs = times.back();
  }
  return cost;
}

}  // namespace quenvex::bench
