#pragma once
// The tunnel session: launches the provider executable for a stored
// configuration and speaks with it over a local control socket. The provider
// reports its status there and answers provider messages; its exit means
// disconnected.
//
// Control socket frames, both ways: a 4-byte big-endian length, then one kind
// byte and the payload. Provider to host: 'S' status name ("connecting",
// "connected", "reasserting", "disconnecting", "disconnected"), 'R' a reply
// with bytes, 'N' a reply without bytes (replies come in the order of the
// messages). Host to provider: 'M' a message.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>

class QLocalServer;
class QLocalSocket;
class QProcess;

namespace quenvex::netext {

// The system's VPN status values.
enum class ProviderStatus : int {
  Invalid = 0,
  Disconnected = 1,
  Connecting = 2,
  Connected = 3,
  Reasserting = 4,
  Disconnecting = 5
};

struct ProviderLaunch {
  std::filesystem::path executable;
  std::filesystem::path configurationFile;
  std::filesystem::path sharedSettingsFile;
  std::filesystem::path runtimeDirectory;  // where the control socket lives
};

class ProviderSession final : public QObject {
 public:
  using ReplyCallback = std::function<void(std::optional<QByteArray> reply)>;

  explicit ProviderSession(QObject* parent = nullptr);
  ~ProviderSession() override;

  // Readable from any thread, as status notifications may be.
  ProviderStatus status() const { return status_.load(); }
  // Called on the main thread after every change of status().
  void setStatusObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // An error when the provider cannot be launched; otherwise its status is
  // connecting until the provider reports.
  std::optional<std::string> startTunnel(const ProviderLaunch& launch);
  void stopTunnel();

  // An error at once when no provider is listening; otherwise `onReply` runs
  // when (and if) the provider answers.
  std::optional<std::string> sendProviderMessage(const std::string& message, ReplyCallback onReply);

  static std::filesystem::path runtimeDirectory();

 private:
  void setStatus(ProviderStatus status);
  static void guarded(const std::function<void()>& work);
  void acceptProvider();
  void readFrames();
  void handleFrame(const QByteArray& frame);
  void providerEnded();

  std::atomic<ProviderStatus> status_{ProviderStatus::Disconnected};
  std::function<void()> observer_;
  QProcess* process_ = nullptr;
  QLocalServer* server_ = nullptr;
  QLocalSocket* socket_ = nullptr;
  QByteArray inbox_;
  std::deque<ReplyCallback> pendingReplies_;
};

}  // namespace quenvex::netext
