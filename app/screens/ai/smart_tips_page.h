#pragma once
// A catalogue of ready-made tasks for the AI assistant: each tip shows its
// prompt, and "Use Prompt" opens the chat with it in the input field (not
// sent). Holds no state, loads and sends nothing; fixed English texts. The
// header is a collapsing app bar that stays pinned, with the back button.
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace quenvex::screens {

class SmartTipsAppBar;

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

  static constexpr int kExpandedBarHeight = 168;
  static constexpr int kCollapsedBarHeight = 56;

  // Opens the chat with `prompt`, only while this page is on top.
  void usePrompt(const QString& prompt);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The content as wide as the view (its column capped and centred), as
  // tall as the column needs at that width.
  void layOutContent();
  // The bar over the column: as tall as the scroll leaves it, never below
  // the collapsed height.
  void placeAppBar();

  QScrollArea* scroll_;
  QWidget* content_;
  QWidget* column_;
  SmartTipsAppBar* bar_;
};

}  // namespace quenvex::screens
