#pragma once
// The tunnel session: starts the provider executable for a stored
// configuration and follows it over its control socket. There is one provider
// per user, and it outlives the host: it is started detached, listens on a
// stable socket in the user's runtime folder and holds a lock on its pid file
// there, so a host that starts again finds it, follows it and can stop it.
//
// The provider's side of the contract (runtime folder R, see
// runtime_directory.h):
// - Started as `<executable> --configuration <file> --control R/provider.sock
//   --pid-file R/provider.pid --shared-settings <file>`, with its output
//   appended to R/provider.log.
// - Takes a write lock (fcntl F_SETLK, whole file) on the pid file, writes its
//   pid there and keeps the lock until it ends; when the lock is taken, another
//   provider runs and it ends at once.
// - Listens on the control socket. To every connection it sends its current
//   status at once (when it has one) and every change after.
// - Ends on SIGTERM; a provider still there 5 s later is killed (SIGKILL).
//   Its end means disconnected.
// - Reports a status within 30 s of its start, or it is stopped.
//
// Control socket frames, both ways: a 4-byte big-endian length, then one kind
// byte and the payload. Provider to host: 'S' status name ("connecting",
// "connected", "reasserting", "disconnecting", "disconnected"); 'R' a reply:
// the message's 4-byte big-endian id, then the bytes; 'N' a reply without
// bytes: the message's id alone. Host to provider: 'M' a message: its id, then
// the message text. A reply names its message, so one left unanswered holds up
// no other.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QLocalSocket;

namespace quenvex::netext {

class ProcessWatch;

// The system's VPN status values.
enum class ProviderStatus : int {
  Invalid = 0,
  Disconnected = 1,
  Connecting = 2,
  Connected = 3,
  Reasserting = 4,
  Disconnecting = 5
};

// Where this user's provider lives: one folder, stable across starts.
struct ProviderPaths {
  std::filesystem::path directory;

  std::filesystem::path socket() const { return directory / "provider.sock"; }
  std::filesystem::path pidFile() const { return directory / "provider.pid"; }
  std::filesystem::path logFile() const { return directory / "provider.log"; }
};

struct ProviderTimings {
  std::chrono::milliseconds stopGrace{5000};    // from SIGTERM to SIGKILL
  std::chrono::milliseconds startLimit{30000};  // from the start to the first status
  std::chrono::milliseconds reconnectInterval{50};
};

struct ProviderLaunch {
  std::filesystem::path executable;
  std::filesystem::path configurationFile;
  std::filesystem::path sharedSettingsFile;
};

class ProviderSession final : public QObject {
 public:
  using ReplyCallback = std::function<void(std::optional<QByteArray> reply)>;
  using FailureCallback = std::function<void(const std::string& error)>;
  using Log = std::function<void(const std::string& line)>;

  explicit ProviderSession(ProviderPaths paths, ProviderTimings timings = {}, Log log = {},
                           QObject* parent = nullptr);
  // Leaves the provider running.
  ~ProviderSession() override;

  // Readable from any thread, as status notifications may be.
  ProviderStatus status() const { return status_.load(); }
  // Called on the main thread after every change of status().
  void setStatusObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  // Called on the main thread when a followed provider has ended, before a
  // start that waited for that end.
  void setEndObserver(std::function<void()> observer) { endObserver_ = std::move(observer); }

  // Follows the provider that runs for this user already (started before the
  // host was); its status is connecting until it reports. False when none runs.
  bool attach();
  // Whether a provider process of this user is alive (reporting or not).
  bool providerRunning() const { return watch_ != nullptr; }

  // Starts the provider; its status is connecting until it reports. One that
  // is still alive (after reporting reasserting or disconnected) is stopped
  // first. An error at once when the start fails now; `lateFailure` when it
  // fails later: the start after that stop, or no status within the limit
  // (the provider is then stopped and the status is disconnected).
  std::optional<std::string> startTunnel(const ProviderLaunch& launch, FailureCallback lateFailure);
  // SIGTERM, then SIGKILL after the grace; disconnecting until it has ended.
  void stopTunnel();

  // An error at once when no provider is listening; otherwise `onReply` runs
  // when (and if) the provider answers this message.
  std::optional<std::string> sendProviderMessage(const std::string& message, ReplyCallback onReply);

 private:
  std::optional<pid_t> runningProvider() const;
  void setStatus(ProviderStatus status);
  void say(const std::string& line) const;
  std::optional<std::string> launch(const ProviderLaunch& launch);
  void follow(pid_t pid);
  void connectControl();
  void dropControl();
  void controlLost(QLocalSocket* socket);
  void readFrames();
  void handleFrame(const QByteArray& frame);
  void startTimedOut();
  void terminateProvider();
  void graceOver();
  void providerEnded();

  ProviderPaths paths_;
  ProviderTimings timings_;
  Log log_;
  std::atomic<ProviderStatus> status_{ProviderStatus::Disconnected};
  std::function<void()> observer_;
  std::function<void()> endObserver_;

  std::unique_ptr<ProcessWatch> watch_;
  QLocalSocket* socket_ = nullptr;
  QByteArray inbox_;
  std::uint32_t nextMessageId_ = 1;
  std::map<std::uint32_t, ReplyCallback> pendingReplies_;

  bool reported_ = false;  // the followed provider has reported a status
  bool stopping_ = false;  // SIGTERM sent; its status reports no longer count
  std::optional<ProviderLaunch> nextLaunch_;  // started once the old provider has ended
  FailureCallback lateFailure_;
  QTimer startTimer_;
  QTimer graceTimer_;
  QTimer reconnectTimer_;
};

}  // namespace quenvex::netext
