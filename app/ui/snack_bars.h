#pragma once
// Snack bars: one host per window, above every route, so a snack bar shown
// just before the stack changes stays visible over the new page. Shown one at
// a time in order, each for its duration on the application's clock.
#include <chrono>
#include <deque>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "services/clock.h"

namespace quenvex::ui {

class Navigator;

struct SnackBar {
  QString text;
  std::chrono::milliseconds duration{4000};
  std::optional<QColor> background;  // the default dark one when unset
  bool floating = false;             // floating: inset and rounded
  double radius = 0;
};

class SnackBars : public QWidget {
  Q_OBJECT
 public:
  // The host of `root`'s window, made on first use.
  explicit SnackBars(QWidget* root);
  static SnackBars* of(const QWidget* context);

  void show(SnackBar snackBar);
  // The one on screen, if any (tests read it).
  std::optional<QString> currentText() const;
  int queued() const { return static_cast<int>(queue_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showNext();
  void place();
  // Raises this host again whenever the navigator's routes change.
  void follow(Navigator* navigator);

  std::deque<SnackBar> queue_;
  std::optional<SnackBar> current_;
  std::unique_ptr<app::TimerHandle> timer_;
};

}  // namespace quenvex::ui
