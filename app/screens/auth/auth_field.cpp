/*
 * Builds the field style shared by the sign-in forms and the AuthField that applies it. The
 * constructor picks the prefix icon and input hints from the kind. Only password fields start
 * obscured and flip visibility when the suffix icon is tapped.
 */
#include "screens/auth/auth_field.h"

#include <QLineEdit>

#include "screens/auth/auth_card_frame.h"
#include "ui/icons.h"
#include "ui/style.h"

namespace quenvex::screens {

// Accent opacity sets each layer's strength: full for typed text, 0.60 for the label, 0.30 for the
// hint and 0.15 for the idle outline.
ui::TextFieldStyle authFieldStyle() {
  using auth_look::accent;
  const QColor red = ui::argb(auth_look::kErrorRed);
  ui::TextFieldStyle style;
  style.text = {.color = accent(), .size = 15};
  style.label = {.color = accent(0.60), .size = 13};
  style.hint = {.color = accent(0.30), .size = 14};
  style.error = {.color = red, .size = 12};
  style.fill = ui::withOpacity(Qt::white, 0.45);
  style.prefixIconColor = accent(0.55);
  style.suffixIconColor = accent(0.45);
  style.iconSize = 20;
  style.padding = QMargins(16, 16, 16, 16);
  style.radius = 16;
  // The general border stays unset; only the four state borders draw one, the focused states 1.6
  // wide against 1.2 otherwise.
  style.border = std::nullopt;
  style.enabledBorder = ui::Border{accent(0.15), 1.2};
  style.focusedBorder = ui::Border{accent(), 1.6};
  style.errorBorder = ui::Border{red, 1.2};
  style.focusedErrorBorder = ui::Border{red, 1.6};
  return style;
}

AuthField::AuthField(Kind kind, const QString& key, QWidget* parent) : ui::TextField(parent), kind_(kind) {
  setObjectName(key);
  setFieldStyle(authFieldStyle());
  setPrefixIcon(kind == Kind::email ? ui::icon::mailOutlineRounded : ui::icon::lockOutlineRounded);
  // Email fields get email-character input hints; password fields get the obscured text and the
  // toggle below.
  if (kind == Kind::email) input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  if (kind == Kind::password) {
    hideText();
    connect(this, &ui::TextField::suffixTapped, this, &AuthField::toggleObscured);
  }
}

void AuthField::hideText() {
  // Email fields have no suffix icon, so the call does nothing for them.
  if (kind_ != Kind::password) return;
  setObscured(true);
  setSuffixIcon(ui::icon::visibilityOff);
}

void AuthField::toggleObscured() {
  // Reads the current state, so each tap flips it; the crossed-out eye shows while the text is
  // hidden.
  const bool hidden = !obscured();
  setObscured(hidden);
  setSuffixIcon(hidden ? ui::icon::visibilityOff : ui::icon::visibility);
}

}  // namespace quenvex::screens
