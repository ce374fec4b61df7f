#pragma once
// A line of the conversation that is no message: the page's word to the user
// about the chat itself (the history cannot be kept right now), centred,
// wrapped, in the window's language and direction.
#include <QWidget>

namespace quenvex::ui {
class Text;
}

namespace quenvex::screens {

class ChatNoticeRow : public QWidget {
  Q_OBJECT
 public:
  explicit ChatNoticeRow(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The box around the wrapped text, centred in a row of `width`.
  QRect boxFor(int width) const;

  ui::Text* text_;
};

}  // namespace quenvex::screens
