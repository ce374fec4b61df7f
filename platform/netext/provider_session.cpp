#include "netext/provider_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <exception>

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

namespace quenvex::netext {
namespace {

std::optional<ProviderStatus> statusNamed(const QByteArray& name) {
  if (name == "connecting") return ProviderStatus::Connecting;
  if (name == "connected") return ProviderStatus::Connected;
  if (name == "reasserting") return ProviderStatus::Reasserting;
  if (name == "disconnecting") return ProviderStatus::Disconnecting;
  if (name == "disconnected") return ProviderStatus::Disconnected;
  return std::nullopt;
}

QByteArray frame(char kind, const QByteArray& payload) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(payload.size() + 1), out.data());
  out.append(kind);
  out.append(payload);
  return out;
}

std::filesystem::path uniqueSocketPath(const std::filesystem::path& directory) {
  static std::atomic<int> counter{0};
  return directory /
         ("quenvex-provider-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sock");
}

}  // namespace

ProviderSession::ProviderSession(QObject* parent) : QObject(parent) {}

ProviderSession::~ProviderSession() {
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
  }
}

std::filesystem::path ProviderSession::runtimeDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return runtime;
  return std::filesystem::temp_directory_path();
}

std::optional<std::string> ProviderSession::startTunnel(const ProviderLaunch& launch) {
  if (process_) return "the tunnel provider is already running";
  auto* server = new QLocalServer(this);
  const auto socketPath = uniqueSocketPath(launch.runtimeDirectory);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromStdString(socketPath.string()))) {
    std::string error =
        "cannot open the control socket " + socketPath.string() + ": " + server->errorString().toStdString();
    delete server;
    return error;
  }
  auto* process = new QProcess(this);
  process->setProgram(QString::fromStdString(launch.executable.string()));
  process->setArguments({"--configuration", QString::fromStdString(launch.configurationFile.string()),
                         "--control", QString::fromStdString(socketPath.string()), "--shared-settings",
                         QString::fromStdString(launch.sharedSettingsFile.string())});
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start();
  if (!process->waitForStarted()) {
    std::string error =
        "cannot launch " + launch.executable.string() + ": " + process->errorString().toStdString();
    delete process;
    delete server;
    return error;
  }
  server_ = server;
  process_ = process;
  connect(server_, &QLocalServer::newConnection, this, &ProviderSession::acceptProvider);
  connect(process_, &QProcess::finished, this, &ProviderSession::providerEnded);
  setStatus(ProviderStatus::Connecting);
  return std::nullopt;
}

void ProviderSession::stopTunnel() {
  if (!process_) return;
  setStatus(ProviderStatus::Disconnecting);
  process_->terminate();
}

std::optional<std::string> ProviderSession::sendProviderMessage(const std::string& message,
                                                                ReplyCallback onReply) {
  if (!socket_ || socket_->state() != QLocalSocket::ConnectedState)
    return std::string("no tunnel provider is running");
  pendingReplies_.push_back(std::move(onReply));
  socket_->write(frame('M', QByteArray::fromStdString(message)));
  return std::nullopt;
}

void ProviderSession::setStatus(ProviderStatus status) {
  if (status_.exchange(status) == status) return;
  if (observer_) guarded([&] { observer_(); });
}

// Slots of this session run the host's callbacks: nothing thrown there may
// reach Qt's event loop.
void ProviderSession::guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    qWarning("[quenvex] [netext] a provider callback failed: %s", error.what());
  } catch (...) {
    qWarning("[quenvex] [netext] a provider callback failed");
  }
}

void ProviderSession::acceptProvider() {
  while (QLocalSocket* next = server_->nextPendingConnection()) {
    if (socket_) {
      next->deleteLater();  // one provider, one control connection
      continue;
    }
    socket_ = next;
    connect(socket_, &QLocalSocket::readyRead, this, &ProviderSession::readFrames);
  }
}

void ProviderSession::readFrames() {
  if (!socket_) return;
  inbox_.append(socket_->readAll());
  while (inbox_.size() >= 4) {
    const quint32 length = qFromBigEndian<quint32>(inbox_.constData());
    if (length == 0 || length > (1u << 20)) {
      socket_->abort();  // not our protocol
      inbox_.clear();
      return;
    }
    if (static_cast<quint32>(inbox_.size() - 4) < length) return;
    const QByteArray one = inbox_.mid(4, length);
    inbox_.remove(0, 4 + length);
    handleFrame(one);
  }
}

void ProviderSession::handleFrame(const QByteArray& frame) {
  const char kind = frame.front();
  const QByteArray payload = frame.mid(1);
  if (kind == 'S') {
    if (auto status = statusNamed(payload)) setStatus(*status);
  } else if ((kind == 'R' || kind == 'N') && !pendingReplies_.empty()) {
    auto onReply = std::move(pendingReplies_.front());
    pendingReplies_.pop_front();
    guarded([&] { onReply(kind == 'R' ? std::optional(payload) : std::nullopt); });
  }
}

void ProviderSession::providerEnded() {
  // Replies that never came stay unanswered, as with a provider that ignores them.
  pendingReplies_.clear();
  inbox_.clear();
  if (socket_) {
    socket_->disconnect(this);
    socket_->deleteLater();
  }
  socket_ = nullptr;
  if (server_) server_->deleteLater();
  server_ = nullptr;
  process_->deleteLater();
  process_ = nullptr;
  setStatus(ProviderStatus::Disconnected);
}

}  // namespace quenvex::netext
