#pragma once
// Device verification, at every start and after the session ends: makes sure
// this installation holds a valid device secret (fetching one on first
// launch, then registering for push), restores the session token, refreshes
// the user's configuration, probes reachability, and replaces itself with the
// home page, the sign-in page or shows the no-connection page.
#include <memory>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace quenvex::app {
class ConnectivityService;
class DeviceSecretService;
}  // namespace quenvex::app

namespace quenvex::ui {
class Button;
class Spinner;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class BadConnectionPage;

class LockScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LockScreen(QWidget* parent = nullptr);
  ~LockScreen() override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Error { none, unauthorized, biometric, unexpected };
  enum class RetryAction { none, checkDeviceSecret, probesOnly };

  // The whole check: run once after construction and by each retry.
  QCoro::Task<void> checkDeviceSecret();
  // After a fetch only; never fails, never blocks the check.
  static QCoro::Task<void> registerPushNotifications(QString deviceSecret);
  QCoro::Task<void> onDeviceVerified(QString deviceSecret);
  // The no-connection page's retry after verification: the probes alone.
  QCoro::Task<void> retryConnectivityThenEnter();
  QCoro::Task<bool> eitherProbeAnswers();
  void enterHome();
  void replaceRoute(QWidget* page);

  void render();
  void retranslate();
  QWidget* buildContent();
  QWidget* buildStatusArea();

  std::shared_ptr<app::DeviceSecretService> service_;
  std::shared_ptr<app::ConnectivityService> connectivity_;

  bool checking_ = true;
  Error error_ = Error::none;
  bool canRetry_ = false;
  bool networkError_ = false;
  RetryAction retryAction_ = RetryAction::none;

  QWidget* content_ = nullptr;
  ui::Text* title_ = nullptr;
  ui::Text* tagline_ = nullptr;
  QWidget* verifying_ = nullptr;
  ui::Text* verifyingText_ = nullptr;
  QWidget* errorView_ = nullptr;
  ui::Text* errorText_ = nullptr;
  QWidget* retryBox_ = nullptr;
  ui::Button* retryButton_ = nullptr;
  QPointer<BadConnectionPage> badConnection_;
};

}  // namespace quenvex::screens
