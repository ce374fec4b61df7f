// A scripted tunnel provider for the host's tests. It keeps the provider's
// side of the control contract (platform/netext/provider_session.h): the lock
// on its pid file, the control socket it listens on, its status to every
// connection, replies that carry their message's id, the end on SIGTERM. It
// does what its environment says:
//   QUENVEX_FAKE_PROVIDER_MODE     connect (default: report the statuses below,
//                                  50 ms apart), exit (end at once with
//                                  status 3), crash (report, then abort),
//                                  hang (report nothing, answer nothing),
//                                  stubborn (report, ignore SIGTERM),
//                                  demo (for a person at scripts/run: reports
//                                  connecting, then connected 1.2 s later,
//                                  and answers "metrics" with moving figures
//                                  and "currentServerGroupIndex" with 0; it
//                                  moves no traffic)
//   QUENVEX_FAKE_STATUSES          the statuses reported, comma-separated
//                                  (default: connected)
//   QUENVEX_FAKE_VERSION           what --version prints (default: this build's)
//   QUENVEX_FAKE_VERSION_HANG      set: --version never ends
//   QUENVEX_FAKE_LOCK_DELAY_MS     waits this long before taking its pid
//                                  file's lock (a slow start)
//   QUENVEX_FAKE_SHARED_SETTINGS   text written to the shared settings file
//   QUENVEX_FAKE_METRICS_REPLY     reply to "metrics"; "@none" replies without
//                                  bytes; unset never replies
//   QUENVEX_FAKE_INDEX_REPLY       the same for "currentServerGroupIndex"
//   QUENVEX_FAKE_END_WITH_PID      ends as on SIGTERM once that process has
//                                  ended (the test it was started for, even
//                                  killed), or at once when it is gone already
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string argument(int argc, char** argv, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return {};
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string bigEndian(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
  return out;
}

void sendFrame(int fd, char kind, const std::string& payload) {
  writeAll(fd, bigEndian(static_cast<std::uint32_t>(payload.size() + 1)) + kind + payload);
}

// The provider's lock: held for its whole life; taken already means another runs.
bool lockPidFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) return false;
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) return false;
  return true;  // the descriptor stays open, and the lock with it
}

int listenOn(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ::unlink(path.c_str());  // left by a provider that died; we hold the lock
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
    std::cerr << "fakeprovider: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
    std::exit(4);
  }
  return fd;
}

// The process this provider ends with, as a descriptor that polls readable
// once it has ended; -1 without one. Through syscall(): glibc 2.36 declares
// its own wrapper without C linkage for C++.
std::optional<int> endWith() {
  const auto pid = env("QUENVEX_FAKE_END_WITH_PID");
  if (!pid) return -1;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(std::stol(*pid)), 0));
  if (fd < 0) return std::nullopt;
  return fd;
}

// Whether that process has ended, waiting for it up to `waitMs` (without
// one, the wait alone).
bool hasEnded(int pidfd, int waitMs) {
  if (pidfd < 0) {
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, waitMs) > 0;
}

struct Connection {
  int fd;
  std::string inbox;
};

bool demoMode = false;
const auto demoStart = std::chrono::steady_clock::now();

// Plausible figures that move: rates on slow waves, totals growing with them.
std::string demoMetrics() {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - demoStart).count();
  const auto up = static_cast<long long>(42'000 + 30'000 * std::sin(t / 7.0) + 9'000 * std::sin(t * 1.3));
  const auto down = static_cast<long long>(1'400'000 + 900'000 * std::sin(t / 11.0) + 250'000 * std::sin(t * 0.9));
  const auto latency = static_cast<long long>(38 + 9 * std::sin(t / 5.0) + 4 * std::sin(t * 2.1));
  const auto totalUp = static_cast<long long>(42'000 * t);
  const auto totalDown = static_cast<long long>(1'400'000 * t);
  std::ostringstream json;
  json << "{\"uploadBytesPerSecond\":" << up << ",\"downloadBytesPerSecond\":" << down
       << ",\"uploadAvgBytesPerSecond10s\":" << (up * 9 / 10) << ",\"downloadAvgBytesPerSecond10s\":" << (down * 9 / 10)
       << ",\"totalUploadBytes\":" << totalUp << ",\"totalDownloadBytes\":" << totalDown
       << ",\"totalBytes\":" << (totalUp + totalDown) << ",\"latestLatencyMs\":" << latency
       << ",\"avgLatencyMs10s\":" << (latency + 2) << "}";
  return json.str();
}

void reply(int fd, const std::string& id, const char* setting) {
  auto scripted = env(setting);
  if (!scripted && demoMode) {
    scripted = std::string(setting) == "QUENVEX_FAKE_METRICS_REPLY" ? demoMetrics() : std::string("0");
  }
  if (!scripted) return;  // never answers
  if (*scripted == "@none") {
    sendFrame(fd, 'N', id);
  } else {
    sendFrame(fd, 'R', id + *scripted);
  }
}

// Answers the complete 'M' frames in the connection's inbox.
void answerMessages(Connection& connection) {
  std::string& inbox = connection.inbox;
  while (inbox.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(inbox[i]);
    if (inbox.size() < 4 + length) return;
    const std::string frame = inbox.substr(4, length);
    inbox.erase(0, 4 + length);
    if (frame.size() < 5 || frame[0] != 'M') continue;
    const std::string id = frame.substr(1, 4);
    const std::string message = frame.substr(5);
    if (message == "metrics") reply(connection.fd, id, "QUENVEX_FAKE_METRICS_REPLY");
    if (message == "currentServerGroupIndex") reply(connection.fd, id, "QUENVEX_FAKE_INDEX_REPLY");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    if (env("QUENVEX_FAKE_VERSION_HANG")) {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::cout << env("QUENVEX_FAKE_VERSION").value_or(QUENVEX_VERSION) << "\n";
    return 0;
  }
  const std::string mode = env("QUENVEX_FAKE_PROVIDER_MODE").value_or("connect");
  if (mode == "exit") return 3;
  demoMode = mode == "demo";
  const auto ending = endWith();
  if (!ending) return 0;  // the process it was started for is gone
  // A start that is slow to take its lock, as on a loaded machine.
  if (const auto delay = env("QUENVEX_FAKE_LOCK_DELAY_MS")) {
    if (hasEnded(*ending, std::stoi(*delay))) return 0;
  }
  if (!lockPidFile(argument(argc, argv, "--pid-file"))) {
    std::cerr << "fakeprovider: another provider runs\n";
    return 2;
  }
  if (mode == "stubborn") {
    ::signal(SIGTERM, SIG_IGN);
  } else {
    ::signal(SIGTERM, [](int) { stopRequested = 1; });
  }
  if (const auto shared = env("QUENVEX_FAKE_SHARED_SETTINGS")) {
    std::ofstream(argument(argc, argv, "--shared-settings")) << *shared;
  }
  const std::string socketPath = argument(argc, argv, "--control");
  const int listener = listenOn(socketPath);

  std::vector<std::string> script =
      mode == "hang" ? std::vector<std::string>{} : split(env("QUENVEX_FAKE_STATUSES").value_or(demoMode ? "connecting,connected" : "connected"));
  const auto step = std::chrono::milliseconds(demoMode ? 1200 : 50);
  std::optional<std::string> status;
  std::map<int, Connection> connections;
  auto next = Clock::now() + std::chrono::milliseconds(50);
  std::optional<Clock::time_point> crashAt;

  while (!stopRequested && !hasEnded(*ending, 0)) {
    if (!script.empty() && Clock::now() >= next) {
      status = script.front();
      script.erase(script.begin());
      for (auto& [fd, connection] : connections) sendFrame(fd, 'S', *status);
      next = Clock::now() + step;
      if (mode == "crash" && script.empty()) crashAt = Clock::now() + std::chrono::milliseconds(100);
    }
    if (crashAt && Clock::now() >= *crashAt) std::abort();

    std::vector<pollfd> entries{{listener, POLLIN, 0}};
    for (const auto& [fd, connection] : connections) entries.push_back({fd, POLLIN, 0});
    if (::poll(entries.data(), entries.size(), 10) <= 0) continue;
    if (entries[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        connections[fd] = Connection{fd, {}};
        if (status) sendFrame(fd, 'S', *status);
      }
    }
    for (size_t i = 1; i < entries.size(); ++i) {
      if (!entries[i].revents) continue;
      char buffer[4096];
      const ssize_t n = ::read(entries[i].fd, buffer, sizeof buffer);
      if (n <= 0) {  // that host went away; the tunnel stays
        ::close(entries[i].fd);
        connections.erase(entries[i].fd);
        continue;
      }
      if (mode == "hang") continue;
      auto& connection = connections[entries[i].fd];
      connection.inbox.append(buffer, static_cast<size_t>(n));
      answerMessages(connection);
    }
  }
  for (auto& [fd, connection] : connections) sendFrame(fd, 'S', "disconnecting");
  ::unlink(socketPath.c_str());
  return 0;
}
