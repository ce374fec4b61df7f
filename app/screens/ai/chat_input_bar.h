#pragma once
// The chat's input bar: a borderless field of one to six lines (longer texts
// scroll inside it; Return makes a new line, Ctrl+Return sends, Tab moves on)
// and the round send button. It never decides whether anything is sent: the
// page does.
#include <QWidget>

#include "ui/plain_text_area.h"

namespace quenvex::ui {
class Button;
}

namespace quenvex::screens {

class ChatInputBar : public QWidget {
  Q_OBJECT
 public:
  explicit ChatInputBar(QWidget* parent = nullptr);

  ui::PlainTextArea* field() const { return field_; }
  // Lines of the text in view, the six the field shows at most.
  int lineCount() const;
  ui::Button* sendButton() const { return send_; }
  QString text() const;
  // Puts `text` in with the cursor at its end.
  void setText(const QString& text);
  void clear();

 signals:
  void sendRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitHeight();

  ui::PlainTextArea* field_;
  ui::Button* send_;
};

}  // namespace quenvex::screens
