#pragma once
// The two lines under the connect button that say what the tunnel is doing:
// the first changes at once, the second cross-fades to its new text over
// 300 ms.
#include <QString>
#include <QWidget>

#include "services/vpn_platform.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

class StatusText : public QWidget {
  Q_OBJECT
 public:
  explicit StatusText(QWidget* parent = nullptr);

  void setState(app::VpnConnectionState state);
  app::VpnConnectionState state() const { return state_; }
  QString firstLine() const { return first_; }
  QString secondLine() const { return second_; }

  // Drawn at `scale` of its size (the home screen fits it with the button);
  // the size hint stays that of scale 1.
  void setScale(double scale);
  double scale() const { return scale_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate(bool fade);

  app::VpnConnectionState state_ = app::VpnConnectionState::disconnected;
  QString first_;
  QString second_;
  QString fading_;  // the second line fading out
  double scale_ = 1;
  ui::Animation* fade_;
};

}  // namespace quenvex::screens
