#pragma once
// The text field of the forms: an outlined, filled box with a floating label,
// a hint, prefix and suffix icons (the suffix may be tapped, e.g. a
// visibility toggle), an error line under it, and five borders (none,
// enabled, focused, error, focused error). An input filter runs on every
// edit, typed or pasted, before the text is taken.
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "ui/focus_ring.h"
#include "ui/painters.h"
#include "ui/text.h"

class QLineEdit;

namespace quenvex::ui {

// Given the text after an edit, the text to keep.
using InputFilter = std::function<QString(const QString&)>;
InputFilter digitsOnly();
// Digits only, at most `count`: a pasted code loses its blanks before the cut.
InputFilter digitsUpTo(int count);
InputFilter lettersAndDigitsUpperCase();

struct TextFieldStyle {
  TextStyle text;
  TextStyle label;
  TextStyle hint;
  TextStyle error;
  QColor fill = Qt::white;
  QColor prefixIconColor;
  QColor suffixIconColor;
  double iconSize = 20;
  QMargins padding{16, 16, 16, 16};
  double radius = 16;
  std::optional<Border> border;  // the "normal" border (none when unset)
  std::optional<Border> enabledBorder;
  std::optional<Border> focusedBorder;
  std::optional<Border> errorBorder;
  std::optional<Border> focusedErrorBorder;
  Qt::Alignment textAlignment = Qt::AlignLeading;
  bool floatingLabel = true;
};

class TextField : public QWidget, public FocusArea {
  Q_OBJECT
 public:
  explicit TextField(QWidget* parent = nullptr);
  ~TextField() override;

  void setFieldStyle(const TextFieldStyle& style);
  void setLabel(QString label);
  void setHint(QString hint);
  void setPrefixIcon(std::optional<char32_t> codePoint);
  void setSuffixIcon(std::optional<char32_t> codePoint);  // emits suffixTapped when clicked
  void setObscured(bool obscured);
  void setErrorText(std::optional<QString> error);
  void setMaxLength(int length);  // typed or pasted text is cut to it
  void setInputFilter(InputFilter filter);
  void setNumericKeyboard(bool numeric);  // input method hint only

  QString text() const;
  void setText(const QString& text);  // goes through the filter too
  QLineEdit* input() const;  // for focus and key handling; objectName "<key>_input"
  std::optional<QString> errorText() const;
  bool obscured() const;
  // The border drawn now (none, enabled, focused, error or focused error as
  // the state picks, the "normal" one where that is unset).
  std::optional<Border> currentBorder() const;
  // Whether the label sits small above the text (focused or filled).
  bool labelFloats() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The box, not its error line: the ring goes around what is typed into.
  QRectF focusArea() const override;
  double focusRadius() const override;

 signals:
  void textChanged(const QString& text);  // after the filter, on every change
  void submitted();                       // Return or Enter in the field
  void suffixTapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void onInputChanged();
  void restyle();
  void place();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenvex::ui
