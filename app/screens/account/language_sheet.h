#pragma once
// Chooses the application language, or lets it follow the system. The whole
// window follows the choice at once (Persian reads right to left). The
// developer tweaks sheet shows the same chooser under its own heading.
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "l10n/locale.h"

namespace quenvex {
class AppLocalizations;
}
namespace quenvex::ui {
class Text;
}

namespace quenvex::screens {

class LanguageSheet : public QWidget {
  Q_OBJECT
 public:
  // The chooser's two variants: the heading and the rows' key prefix.
  enum class Variant { settings, developerTest };

  explicit LanguageSheet(Variant variant = Variant::settings, QWidget* parent = nullptr);

  // The label of a language setting: its language named in itself, or
  // "Automatic" (translated) while following the system.
  static QString localeLabel(const AppLocalizations& texts, const std::optional<Locale>& locale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Option;
  void retranslate();
  QCoro::Task<void> choose(std::optional<Locale> locale);

  Variant variant_;
  ui::Text* heading_;
  std::vector<QWidget*> rows_;
};

}  // namespace quenvex::screens
