#pragma once
// Pieces the account sheets share inside their panel: the header row (an
// icon tile, a title and a subtitle), the menu card of rows, the wide action
// button, the error line and the password field with its eye.
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/text_field.h"

class QHBoxLayout;
class QVBoxLayout;

namespace quenvex::screens {

namespace account_look {
inline constexpr quint32 kAccent = 0xFF6B63C8;
inline constexpr quint32 kAccentEnd = 0xFF8A6FD8;
inline constexpr quint32 kTitle = 0xFF2D2D4E;
inline constexpr quint32 kSubtitle = 0xFF8A8AA8;
inline constexpr quint32 kDanger = 0xFFE8527C;
inline constexpr quint32 kErrorRed = 0xFFFF6B6B;
inline constexpr quint32 kGrey = 0xFF9E9E9E;
inline constexpr quint32 kChevron = 0xFFBDBDBD;
}  // namespace account_look

// The header row: a tile (the accent gradient with a white icon, or a tint
// with the icon in it), 14 of space, the title over the subtitle.
class SheetHeader : public QWidget {
  Q_OBJECT
 public:
  // `tint` unset: the accent gradient and a white icon.
  SheetHeader(char32_t icon, double iconSize, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);

 private:
  ui::Text* title_;
  ui::Text* subtitle_;
};

// A full-width button 52 high, white on `fill`, radius 16, label 15/600; an
// 18 × 18 white spinner while loading.
ui::ButtonStyle sheetActionStyle(QColor fill);
// The red error line (13, weight 600), hidden until set.
ui::Text* makeErrorLine(const QString& key);
void showError(ui::Text* line, const std::optional<QString>& error);

// An outlined field (radius 14) with its label above, autocorrect off, the
// text hidden until the eye is tapped.
ui::TextFieldStyle sheetFieldStyle();
class SheetPasswordField : public ui::TextField {
  Q_OBJECT
 public:
  explicit SheetPasswordField(const QString& key, QWidget* parent = nullptr);
  void toggleShown();
};

// A row of a menu card: a 36 × 36 tinted tile with the icon, the title (and a
// subtitle when set), and at the end the trailing widget or a chevron.
class MenuRow : public QAbstractButton {
  Q_OBJECT
 public:
  MenuRow(char32_t icon, const QString& key, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setSubtitle(std::optional<QString> subtitle);
  // Replaces what stands at the end (null: the chevron alone).
  void setTrailing(QWidget* trailing);
  // A detail text before the chevron (as the profile sheet's language row).
  void setDetail(std::optional<QString> detail);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::Text* title_;
  ui::Text* subtitle_;
  ui::Text* detail_;
  QWidget* chevron_;
  QHBoxLayout* trailingBox_;
  QWidget* trailing_ = nullptr;
};

// The card holding menu rows (fill 0xFFFAFAFA, border 0xFFF5F5F5, radius 16)
// with a divider indented 54 between two rows.
class MenuCard : public QWidget {
  Q_OBJECT
 public:
  explicit MenuCard(QWidget* parent = nullptr);
  // Rows in order; a hidden row takes no divider.
  void addRow(MenuRow* row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
};

// The chip "On" of an enabled setting (accent tint, radius 12, 12 bold).
QWidget* makeStatusChip(const QString& text, const QString& key);

}  // namespace quenvex::screens
