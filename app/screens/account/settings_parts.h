#pragma once
// Pieces the account and settings sheets share: the grab handle, the header
// with its icon tile, banners of an icon and a message, the tinted icon box,
// list rows and the rounded panel that stacks them with indented dividers.
#include <functional>
#include <optional>

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/text.h"

class QVBoxLayout;

namespace quenvex::screens::settings {

inline constexpr quint32 kAccent = 0xFF6B63C8;
inline constexpr quint32 kAccentEnd = 0xFF8A6FD8;
inline constexpr quint32 kTitle = 0xFF2D2D4E;
inline constexpr quint32 kDanger = 0xFFE8527C;
inline constexpr quint32 kSecondary = 0xFF9E9E9E;
inline constexpr quint32 kSubtitle = 0xFF8A8AA8;
inline constexpr quint32 kPanelFill = 0xFFFAFAFA;
inline constexpr quint32 kDivider = 0xFFF5F5F5;
inline constexpr quint32 kChevron = 0xFFBDBDBD;
inline constexpr char32_t kChevronIcon = 63035;
inline constexpr char32_t kErrorIcon = 63250;

// The centred 36 × 4 bar at the top of a sheet.
QWidget* grabHandle();

// A row of the icon tile (padding 10, radius 14; gradient with a white icon,
// or the accent at 12 % with an accent icon), 14 of space and a column of the
// title (size 20, bold) and, when given, the subtitle (size 13).
struct SheetHeader {
  QWidget* widget;
  ui::Text* title;
  ui::Text* subtitle;  // null when the header has none
};
SheetHeader sheetHeader(char32_t icon, bool gradient, bool withSubtitle, quint32 subtitleColour = kSubtitle);

// A box of an icon and a message: fill the colour at 8 %, border at 20 %,
// radius 12; the message takes the rest of the width.
struct BannerLook {
  QColor colour;       // fill, border and icon
  QColor textColour;   // the message
  char32_t icon = kErrorIcon;
  double iconSize = 18;
  int gap = 10;
  QMargins padding{14, 14, 14, 14};
  double textSize = 13;
  bool centred = false;  // the row centred, the text taking its own width
};
class Banner : public ui::DecoratedBox {
  Q_OBJECT
 public:
  explicit Banner(const BannerLook& look, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 private:
  ui::Text* text_;
};

// 36 × 36, the accent at 10 %, radius 10, the icon at 18 in the accent.
class IconBox : public ui::DecoratedBox {
  Q_OBJECT
 public:
  explicit IconBox(char32_t icon, QWidget* parent = nullptr);
  void setIcon(char32_t icon);

 private:
  ui::Icon* icon_;
};

// A list tile: leading widget, a title over an optional subtitle, a
// trailing widget; tappable when given a tap (the whole row).
class ListRow : public QWidget {
  Q_OBJECT
 public:
  ListRow(QWidget* leading, ui::Text* title, ui::Text* subtitle, QWidget* trailing, QWidget* parent = nullptr);
  void setOnTap(std::function<void()> onTap);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A tap's action, from the pointer or the keys.
  void activate();

  std::function<void()> onTap_;
  bool pressed_ = false;
};

// The rounded panel (fill, 1-wide border, radius 16) stacking rows with
// dividers (1 high, indented 54 from the start) between them.
class Panel : public ui::DecoratedBox {
  Q_OBJECT
 public:
  Panel(quint32 border, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  void clearRows();

 private:
  QVBoxLayout* column_;
  int rows_ = 0;
};

// An on/off switch in the accent colour (track 52 × 32); a click asks for
// the other value through toggled() and changes nothing by itself.
class SettingsSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  QSize sizeHint() const override { return {52, 32}; }

 signals:
  void toggled(bool wanted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool on_ = false;
};

// A label on a tinted pill: the colour at 10 %, padding 10 × 4, radius 12.
class StatusChip : public ui::DecoratedBox {
  Q_OBJECT
 public:
  explicit StatusChip(QWidget* parent = nullptr);
  void set(const QString& label, QColor colour);
  QString label() const;

 private:
  ui::Text* text_;
};

// An alert dialog of a title, a body and two buttons: the first closes it
// without confirming, the second (red text, or a filled red button) closes
// it with true. Dismissing it confirms nothing.
enum class ConfirmLook { textButton, filledButton };
QWidget* confirmDialog(const QString& key, const QString& title, const QString& body, const QString& cancel,
                       const QString& confirm, QColor confirmColour, ConfirmLook look);
// Opens it over `context` and answers whether it was confirmed.
QCoro::Task<bool> askToConfirm(QWidget* context, QWidget* dialog);

// Space of `height` above `widget`, in one widget (hidden together).
QWidget* spacedAbove(int height, QWidget* widget);

}  // namespace quenvex::screens::settings
