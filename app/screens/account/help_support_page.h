#pragma once
// The page on which a signed-in user writes to support: a description of
// the problem and an address for the answer, both checked before anything is
// sent; the outcome shows in a banner above the form.
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

namespace quenvex::ui {
class Button;
class Text;
class TextField;
}  // namespace quenvex::ui

namespace quenvex::screens {

class MultilineField;
namespace settings {
class Banner;
}

class HelpSupportPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDescriptionLimit = 4000;
  static constexpr int kEmailLimit = 254;

  explicit HelpSupportPage(QWidget* parent = nullptr);

  // The validators' messages (null: valid), on the trimmed texts.
  static std::optional<QString> descriptionError(const QWidget* context, const QString& text);
  static std::optional<QString> emailError(const QWidget* context, const QString& text);

  bool isSending() const { return sending_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();
  void render();
  bool validate();
  QCoro::Task<void> submit();

  bool sending_ = false;
  bool sent_ = false;
  std::optional<QString> error_;

  ui::Button* back_;
  ui::Text* title_;
  ui::Text* contactTitle_;
  ui::Text* accountLine_;
  settings::Banner* sentBanner_;
  QWidget* sentEntry_;
  settings::Banner* errorBanner_;
  QWidget* errorEntry_;
  MultilineField* description_;
  ui::TextField* email_;
  ui::Button* send_;
};

}  // namespace quenvex::screens
