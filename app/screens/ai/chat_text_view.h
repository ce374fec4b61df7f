#pragma once
// One message's text: a text document laid out once per width (never per
// frame), painted with its code boxes and quote bars, selectable with the
// mouse (Ctrl+C copies), its links opened through the desktop.
#include <memory>
#include <vector>

#include <QTextDocument>
#include <QWidget>

#include "screens/ai/chat_markdown.h"

namespace quenvex::screens {

class ChatTextView : public QWidget {
  Q_OBJECT
 public:
  explicit ChatTextView(QWidget* parent = nullptr);
  ~ChatTextView() override;

  // Markdown for the assistant's answers, the text as it is otherwise.
  void setContent(const QString& text, bool markdown);
  // Lays the text out for at most `width` (once per width); the widest
  // line it then needs.
  double layOut(double width);
  double contentHeight() const;
  QString plainText() const { return document_->toPlainText(); }
  QString selectedText() const;
  QTextDocument* document() const { return document_.get(); }
  // The link target at `point`, or empty.
  QString linkAt(QPointF point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int positionAt(QPointF point) const;

  std::unique_ptr<QTextDocument> document_;
  std::vector<ChatDecoration> decorations_;
  double laidOutFor_ = -1;
  int anchor_ = -1;
  int position_ = -1;
  bool dragged_ = false;
  QString pressedLink_;
};

}  // namespace quenvex::screens
