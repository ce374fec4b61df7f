// A scripted tunnel provider for the host's tests. It speaks the control
// socket's protocol (4-byte big-endian length, kind byte, payload) and does
// what its environment says:
//   QUENVEX_FAKE_PROVIDER_MODE     connect (default: report connected after a
//                                  short delay), exit (end at once with
//                                  status 3), crash (report connected, then
//                                  abort), hang (report nothing, answer nothing),
//                                  stubborn (report connected, ignore SIGTERM)
//   QUENVEX_FAKE_VERSION           what --version prints (default: this build's)
//   QUENVEX_FAKE_VERSION_HANG      set: --version never ends
//   QUENVEX_FAKE_SHARED_SETTINGS   text written to the shared settings file
//   QUENVEX_FAKE_METRICS_REPLY     reply to "metrics"; "@none" replies without
//                                  bytes; unset never replies
//   QUENVEX_FAKE_INDEX_REPLY       the same for "currentServerGroupIndex"
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t stopRequested = 0;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void sendFrame(int fd, char kind, const std::string& payload) {
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xff));
  out.push_back(kind);
  out += payload;
  writeAll(fd, out);
}

void reply(int fd, const char* setting) {
  const auto scripted = env(setting);
  if (!scripted) return;  // never answers
  if (*scripted == "@none") {
    sendFrame(fd, 'N', "");
  } else {
    sendFrame(fd, 'R', *scripted);
  }
}

int connectControl(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::cerr << "fakeprovider: cannot connect to " << path << ": " << std::strerror(errno) << "\n";
    std::exit(4);
  }
  return fd;
}

// Handles complete frames in `inbox`; the message is the payload of an 'M'.
void answerMessages(int fd, std::string& inbox) {
  while (inbox.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(inbox[i]);
    if (inbox.size() < 4 + length) return;
    const std::string frame = inbox.substr(4, length);
    inbox.erase(0, 4 + length);
    if (frame.empty() || frame[0] != 'M') continue;
    const std::string message = frame.substr(1);
    if (message == "metrics") reply(fd, "QUENVEX_FAKE_METRICS_REPLY");
    if (message == "currentServerGroupIndex") reply(fd, "QUENVEX_FAKE_INDEX_REPLY");
  }
}

std::string argument(int argc, char** argv, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return {};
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
  if (mode == "stubborn") {
    ::signal(SIGTERM, SIG_IGN);
  } else {
    ::signal(SIGTERM, [](int) { stopRequested = 1; });
  }

  if (const auto shared = env("QUENVEX_FAKE_SHARED_SETTINGS")) {
    std::ofstream(argument(argc, argv, "--shared-settings")) << *shared;
  }
  const int fd = connectControl(argument(argc, argv, "--control"));
  if (mode != "hang") {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sendFrame(fd, 'S', "connected");
  }
  if (mode == "crash") {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::abort();
  }
  std::string inbox;
  while (!stopRequested) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;  // the host went away
    if (mode == "hang") continue;
    inbox.append(buffer, static_cast<size_t>(n));
    answerMessages(fd, inbox);
  }
  sendFrame(fd, 'S', "disconnecting");
  return 0;
}
