#pragma once
// The page a tap on a credential-expiry warning opens. For now an empty page:
// the reconnect with a fresh credential comes with the renew page's own work.
#include <QWidget>

namespace quenvex::screens {

class VpnSessionRenewPage : public QWidget {
  Q_OBJECT
 public:
  explicit VpnSessionRenewPage(QWidget* parent = nullptr);
};

}  // namespace quenvex::screens
