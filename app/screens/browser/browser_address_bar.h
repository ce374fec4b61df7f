#pragma once
// The address bar of the browser's app bar: a filled field, left to right in
// every language (addresses read that way), a search icon before it and a Go
// button after it. Return and Go both submit.
#include <QWidget>

class QLineEdit;

namespace quenvex::ui {
class Button;
}

namespace quenvex::screens {

class BrowserAddressBar : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserAddressBar(QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* input() const { return input_; }
  ui::Button* goButton() const { return go_; }
  void retranslate();

 signals:
  void submitted();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* input_;
  ui::Button* go_;
};

// An icon-only button of the browser (toolbar, sheet rows).
ui::Button* makeBrowserIconButton(char32_t icon, const QString& objectName, double iconSize = 24);

}  // namespace quenvex::screens
