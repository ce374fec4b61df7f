#pragma once
// The home screen, where a signed-in user lands. For now an empty page: the
// connect button, metrics and sheets come with the home screen's own work.
#include <QWidget>

namespace quenvex::screens {

class VpnHomePage : public QWidget {
  Q_OBJECT
 public:
  explicit VpnHomePage(QWidget* parent = nullptr);
};

}  // namespace quenvex::screens
