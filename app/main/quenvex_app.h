#pragma once
// The application's root widget, which the host's window shows as its
// content: the language scope and message table, the look, the desktop's
// motion and text-size preferences, the navigator with the first screen,
// the snack-bar host, and three app-wide reactions: back to device
// verification when the session ends, the per-user configuration refreshed
// when the application turns active again, and incoming links (only logged).
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quenvex::app {
class AppLocaleController;
}
namespace quenvex::desktop {
class DesktopPreferences;
}
namespace quenvex::ui {
class Navigator;
}

namespace quenvex::app {

class QuenvexApp final : public QWidget {
  Q_OBJECT
 public:
  using HomeFactory = std::function<QWidget*()>;

  // The first screen: the start gate.
  static QWidget* defaultHome();

  // `localeController` and `desktop` belong to the caller and outlive the root.
  QuenvexApp(AppLocaleController& localeController, std::shared_ptr<desktop::DesktopPreferences> desktop,
             HomeFactory home = &QuenvexApp::defaultHome, QWidget* parent = nullptr);
  // Lets go of the session callback, the link, locale and desktop listeners:
  // none of them may reach a destroyed root.
  ~QuenvexApp() override;

  ui::Navigator* navigator() const { return navigator_; }

  // A link that launched or reached the application: only logged.
  static void handleDeepLink(const QString& link);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyLocale();
  void applyDesktopPreferences();
  static QCoro::Task<void> handleSessionInvalidated();
  static void handleApplicationState(Qt::ApplicationState state);

  AppLocaleController& localeController_;
  std::shared_ptr<desktop::DesktopPreferences> desktop_;
  ui::Navigator* navigator_ = nullptr;
  int localeListener_ = -1;
};

// The tap on a credential-expiry warning: the renew page over whatever is
// shown; nothing while there is no navigator yet.
void routeNotificationTap();

// The first link among the program's arguments (the one that launched it):
// the first argument after the program's name that is not an option.
std::optional<QString> initialLink(const QStringList& arguments);

}  // namespace quenvex::app
