#pragma once
// The bottom sheet in which a new user types a friend's referral code before
// registering. It checks nothing with the server: Done (or Return) closes it
// with the code, upper-cased and reduced to letters and digits (possibly
// empty, which clears the code); a dismissal gives no result.
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::screens {

class ReferralCodeEntrySheet : public QWidget {
  Q_OBJECT
 public:
  ReferralCodeEntrySheet(std::optional<QString> initialCode, QColor accent, QWidget* parent = nullptr);

  // The text Done returns for `text`.
  static QString normalised(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();
  void confirm();

  QColor accent_;
  ui::Text* title_;
  ui::Text* help_;
  ui::TextField* input_;
  ui::Button* done_;
};

}  // namespace quenvex::screens
