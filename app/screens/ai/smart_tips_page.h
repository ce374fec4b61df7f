#pragma once
// A catalogue of ready-made tasks for the AI assistant: each tip shows its
// prompt, and "Use Prompt" opens the chat with it in the input field (not
// sent). Holds no state, loads and sends nothing; fixed English texts.
#include <QPointer>
#include <QWidget>

namespace quenvex::screens {

struct SmartTip {
  char32_t icon;
  const char* title;
  const char* description;
  const char* prompt;
};
// The five tips, in order; the first is the highlighted example.
const std::vector<SmartTip>& smartTips();

class SmartTipsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SmartTipsPage(QWidget* parent = nullptr);

  // Opens the chat with `prompt`, only while this page is on top.
  void usePrompt(const QString& prompt);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placeBackButton();

  QPointer<QWidget> back_;
};

}  // namespace quenvex::screens
