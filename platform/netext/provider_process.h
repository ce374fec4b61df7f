#pragma once
// The tunnel-provider process as the host sees it. The provider is started
// detached (it is not the host's child, so it outlives the host), holds a
// write lock on its pid file for as long as it lives, and is watched through
// a pid file descriptor, which cannot point at another process after its end.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace quenvex::netext {

// The pid of the process that holds the lock on `pidFile`: the provider that
// runs for this user, if one does. The lock is tested, never taken.
std::optional<pid_t> lockHolder(const std::filesystem::path& pidFile);

class ProcessWatch final : public QObject {
 public:
  // `ended` runs once, on this thread's event loop, when the process is gone
  // (at once when it is gone already).
  ProcessWatch(pid_t pid, std::function<void()> ended);
  ~ProcessWatch() override;
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;

 private:
  void check();

  pid_t pid_;
  int pidfd_ = -1;
  std::function<void()> ended_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* poll_ = nullptr;  // only where pid file descriptors are missing
};

}  // namespace quenvex::netext
