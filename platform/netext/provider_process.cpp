/*
 * Finds the process holding a write lock on a pid file, and watches a process until it ends.
 * ProcessWatch prefers a pidfd, which becomes readable when the process exits; if pidfd_open fails
 * because the process is already gone, a zero-delay check reports the end, and on any other
 * failure a 100 ms timer probes with kill(pid, 0). The ended callback runs at most once.
 */
#include "netext/provider_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>
#include <QTimer>

namespace quenvex::netext {
namespace {

// Called through syscall(): glibc 2.36's own wrappers are declared without C
// linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int sendSignal(int pidfd, int number) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

}  // namespace

// F_GETLK only asks which process would block a write lock over the whole file (the zeroed l_len),
// without taking it; a missing file, a failed query or no conflicting lock give nullopt.
std::optional<pid_t> lockHolder(const std::filesystem::path& pidFile) {
  const int fd = ::open(pidFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_GETLK, &probe) == 0;
  ::close(fd);
  if (!asked || probe.l_type == F_UNLCK || probe.l_pid <= 0) return std::nullopt;
  return probe.l_pid;
}

ProcessWatch::ProcessWatch(pid_t pid, std::function<void()> ended) : pid_(pid), ended_(std::move(ended)) {
  pidfd_ = openPidfd(pid);
  if (pidfd_ >= 0) {
    // Readable once the process has ended.
    notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProcessWatch::check);
  } else if (errno == ESRCH) {
    QTimer::singleShot(0, this, &ProcessWatch::check);
  } else {
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, &ProcessWatch::check);
    poll_->start();
  }
}

ProcessWatch::~ProcessWatch() {
  delete notifier_;
  if (pidfd_ >= 0) ::close(pidfd_);
}

// When the process was already gone at construction there is neither a pidfd nor a poll timer, and
// the signal is dropped.
void ProcessWatch::signal(int number) const {
  if (pidfd_ >= 0) {
    sendSignal(pidfd_, number);
  } else if (poll_) {
    ::kill(pid_, number);
  }
}

void ProcessWatch::check() {
  if (!ended_) return;
  // In polling mode, signal 0 only probes: success means the process still exists, so nothing is
  // reported yet.
  if (poll_ && ::kill(pid_, 0) == 0) return;
  if (notifier_) notifier_->setEnabled(false);
  if (poll_) poll_->stop();
  // The callback is moved out and cleared before it runs, so any later activation of the notifier
  // or timer, or a check reached from inside the callback, returns at the first line.
  auto ended = std::move(ended_);
  ended_ = nullptr;
  ended();
}

}  // namespace quenvex::netext
