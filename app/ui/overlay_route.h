#pragma once
// The route widget of a sheet or dialog: it covers the root's whole area,
// paints the barrier and holds the content, which it places and moves through
// the enter and exit transitions. Internal to the kit (overlays.h opens it).
#include <QPointer>
#include <QWidget>

#include "ui/navigator.h"

class QGraphicsOpacityEffect;

namespace quenvex::ui {

// A bottom sheet is never wider than this, however wide the window.
inline constexpr int kSheetMaxWidth = 640;

class Animation;

class OverlayRoute : public QWidget {
  Q_OBJECT
 public:
  OverlayRoute(RouteKind kind, QWidget* content);

  RouteKind kind() const { return kind_; }
  QWidget* content() const { return content_; }

  // The enter transition and, once shown, the first focus (the navigator
  // gives the focus back under it when it is removed).
  void open();
  // Closes with `result` through the exit transition; the route stays on top
  // of its navigator until the transition ends.
  void close(RouteResult result);
  // A barrier click or Escape: closes without a result.
  void dismiss() { close(std::nullopt); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab cycles within the content: the page under the overlay is out of reach.
  bool focusNextPrevChild(bool next) override;

 private:
  QRect restingRect() const;
  void placeContent();
  void fadeContent(double opacity);
  bool onBarrier(const QPointF& position) const;
  void focusContent();
  void transitionEnded();

  RouteKind kind_;
  QPointer<QWidget> content_;
  Animation* transition_;
  QPointer<QGraphicsOpacityEffect> fade_;
  bool fadeAllowed_ = false;
  bool barrierPressed_ = false;
};

}  // namespace quenvex::ui
