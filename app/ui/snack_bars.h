#pragma once
// Snack bars: one host per window, above every route, so a snack bar shown
// just before the stack changes stays visible over the new page. Shown one at
// a time in order, each for its duration on the application's clock. One
// shown for a route (showFor) ends with it instead. A page with a bar of its
// own at the bottom (an input bar) keeps it clear: snack bars sit above it
// while that page is on top.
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
  // Shown for the route holding `from` (a page, a sheet): it ends, or leaves
  // the queue unseen, once that route leaves the stack or is gone.
  void showFor(const QWidget* from, SnackBar snackBar);
  // While the route holding `widget` is on top, snack bars sit above it.
  static void keepClear(QWidget* widget);
  // The one on screen, if any (tests read it).
  std::optional<QString> currentText() const;
  int queued() const { return static_cast<int>(queue_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    SnackBar snackBar;
    bool bound = false;  // ends with `route`
    QPointer<const QWidget> route;
    QPointer<Navigator> navigator;  // the stack `route` lies in, if any
  };
  void enqueue(Entry entry);
  bool ended(const Entry& entry) const;
  // Drops the snack bars whose route is gone (`gone`: being destroyed now).
  void dropEnded(QObject* gone = nullptr);
  void showNext();
  void place();
  // Where snack bars end, in the parent: above what the top route keeps clear.
  int clearBottom();
  // Stays above the navigator's routes and follows its top one.
  void follow(Navigator* navigator);
  void onStackChanged();

  std::deque<Entry> queue_;
  std::optional<Entry> current_;
  QPointer<Navigator> navigator_;
  std::unique_ptr<app::TimerHandle> timer_;
};

}  // namespace quenvex::ui
