#pragma once
// The form field of the sign-in screens: filled white at 45 %, outlined with
// radius 16 in the five borders, accent texts, a prefix icon and, for
// passwords, a visibility toggle.
#include <QString>

#include "ui/text_field.h"

namespace quenvex::screens {

// The fewest characters a new password may have (sign-up and reset alike).
inline constexpr int kMinimumPassword = 8;

ui::TextFieldStyle authFieldStyle();

class AuthField : public ui::TextField {
  Q_OBJECT
 public:
  enum class Kind { email, password };
  // `key` is the widget key (objectName).
  AuthField(Kind kind, const QString& key, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  // Hidden text back on (the field's initial look).
  void hideText();

 private:
  void toggleObscured();
  Kind kind_;
};

}  // namespace quenvex::screens
