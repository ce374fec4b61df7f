#pragma once
// Six digit boxes over an invisible input: the boxes show the typed digits,
// the active one (at min(digits typed, 5), only while the input has the
// focus) in a stronger border. A click anywhere on the row focuses the input,
// which lies out of sight; typing always goes on at its end.
// Typed or pasted text keeps its digits, at most six.
#include <QColor>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace quenvex::screens {

class CodeInput : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLength = 6;

  explicit CodeInput(QColor accent, QWidget* parent = nullptr);

  QString code() const;
  void clear();
  void focusInput();
  QLineEdit* input() const { return input_; }
  // The box drawn as active, or -1 when none is (the input lacks the focus).
  int activeBox() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // After the filter, once per change of the kept text.
  void codeChanged(const QString& code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onEdited(const QString& text);
  void restyle();
  QRectF boxRect(int index) const;

  QColor accent_;
  QLineEdit* input_;
  QString code_;
};

}  // namespace quenvex::screens
