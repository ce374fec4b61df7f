#pragma once
// A multi-line form field in the look of the kit's text field: filled,
// outlined box with a floating label, a prefix icon and an error line under
// it. It shows at least `minLines` lines and grows with its text up to
// `maxLines`, scrolling beyond; Return inserts a line break, Tab moves on.
#include <optional>

#include <QString>
#include <QWidget>

#include "ui/plain_text_area.h"
#include "ui/text_field.h"

namespace quenvex::screens {

class MultilineField : public QWidget {
  Q_OBJECT
 public:
  MultilineField(int minLines, int maxLines, QWidget* parent = nullptr);

  void setFieldStyle(const ui::TextFieldStyle& style);
  void setLabel(QString label);
  void setPrefixIcon(char32_t codePoint);
  void setErrorText(std::optional<QString> error);
  std::optional<QString> errorText() const { return error_; }

  QString text() const;
  void setText(const QString& text);
  ui::PlainTextArea* input() const { return input_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool labelFloats() const;
  double lineHeight() const;
  double floatingLabelHeight() const;
  double textHeight() const;
  double boxHeight() const;
  double errorHeight() const;
  void place();
  void refit();

  ui::TextFieldStyle style_;
  QString label_;
  std::optional<char32_t> prefix_;
  std::optional<QString> error_;
  int minLines_;
  int maxLines_;
  bool wasEmpty_ = true;
  ui::PlainTextArea* input_;
};

}  // namespace quenvex::screens
