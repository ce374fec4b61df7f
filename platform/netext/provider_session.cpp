/*
 * Drives one tunnel provider at a time through a ProcessWatch, a control socket and three
 * single-shot timers. Starting or attaching follows the pid, which opens the socket and arms the
 * start limit. Status frames clear that limit and set the status. A lost socket is retried after
 * the reconnect interval while the watch lives. Stopping sends SIGTERM and arms the grace timer
 * for SIGKILL. Only the watch's end callback clears the watch, so a launch queued in nextLaunch_
 * waits until the old process is gone. Host callbacks run through guarded, which logs an exception
 * and stops it there.
 */
#include "netext/provider_session.h"

#include <signal.h>

#include <exception>

#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

#include "netext/provider_process.h"
#include "netext/runtime_directory.h"

namespace quenvex::netext {
namespace {

// Largest accepted length field, 1 << 20 = 1048576 bytes. The field counts the kind byte with the
// payload, and readFrames drops the connection on a longer or zero length.
constexpr quint32 kMaxFrame = 1u << 20;

// An unknown name gives nothing. handleFrame then ignores the frame and leaves reported_ and the
// start timer as they were.
std::optional<ProviderStatus> statusNamed(const QByteArray& name) {
  if (name == "connecting") return ProviderStatus::Connecting;
  if (name == "connected") return ProviderStatus::Connected;
  if (name == "reasserting") return ProviderStatus::Reasserting;
  if (name == "disconnecting") return ProviderStatus::Disconnecting;
  if (name == "disconnected") return ProviderStatus::Disconnected;
  return std::nullopt;
}

// The length prefix counts the kind byte too: a 5-byte payload gets the header 00 00 00 06, then
// the kind, then the payload.
QByteArray frame(char kind, const QByteArray& payload) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(payload.size() + 1), out.data());
  out.append(kind);
  out.append(payload);
  return out;
}

// Four big-endian bytes, as 'M', 'R' and 'N' frames carry the id: id 258 becomes 00 00 01 02.
QByteArray messageId(std::uint32_t id) {
  QByteArray bytes(4, '\0');
  qToBigEndian<quint32>(id, bytes.data());
  return bytes;
}

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5 s", 1500 gives
// "1500 ms".
std::string seconds(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Runs a callback of the host: nothing thrown there may reach Qt's event loop.
template <typename Work>
void guarded(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    qWarning("[quenvex] [provider] a provider callback failed: %s", error.what());
  } catch (...) {
    qWarning("[quenvex] [provider] a provider callback failed");
  }
}

}  // namespace

ProviderSession::ProviderSession(ProviderPaths paths, ProviderTimings timings, Log log, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), timings_(timings), log_(std::move(log)) {
  // All three timers are single-shot; each is started again only by the step that needs it.
  for (QTimer* timer : {&startTimer_, &graceTimer_, &reconnectTimer_}) timer->setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, &ProviderSession::startTimedOut);
  connect(&graceTimer_, &QTimer::timeout, this, &ProviderSession::graceOver);
  connect(&reconnectTimer_, &QTimer::timeout, this, &ProviderSession::connectControl);
}

// No signal is sent here, so the provider keeps running. Replies still pending are dropped
// unanswered.
ProviderSession::~ProviderSession() { dropControl(); }

void ProviderSession::say(const std::string& line) const {
  if (log_) guarded([&] { log_(line); });
}

void ProviderSession::setStatus(ProviderStatus status) {
  // exchange stores the new value and returns the old one, so the observer runs only on a real
  // change: setting Connecting twice notifies once.
  if (status_.exchange(status) == status) return;
  if (observer_) guarded([&] { observer_(); });
}

// Only a pid file in a folder of ours names a process this host may signal.
std::optional<pid_t> ProviderSession::runningProvider() const {
  // preparePrivateDirectory also creates a missing folder. Any error it gives is dropped here and
  // reads as no provider.
  if (preparePrivateDirectory(paths_.directory)) return std::nullopt;
  return lockHolder(paths_.pidFile());
}

bool ProviderSession::attach() {
  // Already following one: nothing changes, and the start timer keeps running as it was.
  if (watch_) return true;
  const auto pid = runningProvider();
  if (!pid) return false;
  say("following the tunnel provider that runs already (pid " + std::to_string(*pid) + ")");
  follow(*pid);
  // An attached provider gets the same start limit as a launched one; without a status in time,
  // startTimedOut stops it.
  startTimer_.start(timings_.startLimit);
  setStatus(ProviderStatus::Connecting);
  return true;
}

std::optional<std::string> ProviderSession::startTunnel(const ProviderLaunch& next, FailureCallback lateFailure) {
  if (!watch_) {
    // A provider from an earlier run of the host is found through its pid file lock, so it too is
    // stopped before a new start.
    if (const auto pid = runningProvider()) follow(*pid);
  }
  if (watch_) {
    // Never two providers: the one still alive goes first.
    say("stopping the tunnel provider that still runs (pid " + std::to_string(watch_->pid()) +
        ") before starting another");
    // The launch waits here until providerEnded runs it. Its failure can then only reach the host
    // through lateFailure_.
    nextLaunch_ = next;
    lateFailure_ = std::move(lateFailure);
    setStatus(ProviderStatus::Connecting);
    // When a stop is already under way, this sends nothing more; the new launch simply replaces
    // any queued one.
    terminateProvider();
    return std::nullopt;
  }
  // An immediate failure leaves lateFailure_ as it was; only a launch that began stores the new
  // callback.
  if (auto error = launch(next)) return error;
  lateFailure_ = std::move(lateFailure);
  return std::nullopt;
}

std::optional<std::string> ProviderSession::launch(const ProviderLaunch& next) {
  if (auto error = preparePrivateDirectory(paths_.directory)) return error;
  std::error_code ignored;
  std::filesystem::remove(paths_.logFile(), ignored);  // the log of the provider that runs, only
  QProcess process;
  process.setProgram(QString::fromStdString(next.executable.string()));
  process.setArguments({"--configuration", QString::fromStdString(next.configurationFile.string()), "--control",
                        QString::fromStdString(paths_.socket().string()), "--pid-file",
                        QString::fromStdString(paths_.pidFile().string()), "--shared-settings",
                        QString::fromStdString(next.sharedSettingsFile.string())});
  // Detached: it outlives this host, whose terminal it must not hold either.
  const QString logFile = QString::fromStdString(paths_.logFile().string());
  process.setStandardInputFile(QProcess::nullDevice());
  // Output and errors append to the one file just removed, so it holds only this start's lines.
  process.setStandardOutputFile(logFile, QIODevice::Append);
  process.setStandardErrorFile(logFile, QIODevice::Append);
  qint64 pid = 0;
  // A pid of zero or less also counts as a failure, even when startDetached reports success.
  if (!process.startDetached(&pid) || pid <= 0) {
    return "cannot launch " + next.executable.string() + ": " + process.errorString().toStdString();
  }
  // follow comes first: it resets reported_ and stopping_ for the new process and opens the
  // control socket.
  follow(static_cast<pid_t>(pid));
  startTimer_.start(timings_.startLimit);
  setStatus(ProviderStatus::Connecting);
  return std::nullopt;
}

void ProviderSession::stopTunnel() {
  // A start queued behind a stop is cancelled with its failure callback, so stopTunnel wins over a
  // pending startTunnel.
  nextLaunch_.reset();
  lateFailure_ = nullptr;
  if (!watch_) {
    if (const auto pid = runningProvider()) follow(*pid);
  }
  // No provider at all: the status is left unchanged.
  if (!watch_) return;
  setStatus(ProviderStatus::Disconnecting);
  terminateProvider();
}

void ProviderSession::follow(pid_t pid) {
  // Both flags belong to one process, so each new one starts unreported and not being stopped.
  reported_ = false;
  stopping_ = false;
  // Every caller gets here with no watch: attach and startTunnel check first, and providerEnded
  // has released the old one before it launches.
  watch_ = std::make_unique<ProcessWatch>(pid, [this] { providerEnded(); });
  connectControl();
}

void ProviderSession::connectControl() {
  // Connects only while a process is followed and no socket exists, so a reconnect timer firing
  // after the end opens nothing.
  if (!watch_ || socket_) return;
  auto* socket = new QLocalSocket(this);
  socket_ = socket;
  connect(socket, &QLocalSocket::readyRead, this, &ProviderSession::readFrames);
  // Each lambda carries the socket it was made for, so controlLost can tell a signal of a replaced
  // socket from the current one.
  connect(socket, &QLocalSocket::disconnected, this, [this, socket] { controlLost(socket); });
  connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { controlLost(socket); });
  socket->connectToServer(QString::fromStdString(paths_.socket().string()));
}

// Replies that never came stay unanswered, as with a provider that ignores them.
void ProviderSession::dropControl() {
  reconnectTimer_.stop();
  pendingReplies_.clear();
  inbox_.clear();
  if (!socket_) return;
  // Its signals are cut from this object before abort, so abort cannot call controlLost again and
  // start a retry.
  socket_->disconnect(this);
  socket_->abort();
  // Deleted later, as this can run inside one of the socket's own signals.
  socket_->deleteLater();
  socket_ = nullptr;
}

// A provider that is alive but not (yet, or no longer) listening is tried again.
void ProviderSession::controlLost(QLocalSocket* socket) {
  // A late signal from a socket already dropped is ignored, so one loss starts one retry.
  if (socket != socket_) return;
  dropControl();
  // Retries only while the process lives; after its end none is made.
  if (watch_) reconnectTimer_.start(timings_.reconnectInterval);
}

void ProviderSession::readFrames() {
  if (!socket_) return;
  // Bytes gather in inbox_ until a frame is whole, as a frame may come in pieces or several may
  // come in one read.
  inbox_.append(socket_->readAll());
  while (inbox_.size() >= 4) {
    const quint32 length = qFromBigEndian<quint32>(inbox_.constData());
    // A zero length cannot hold the kind byte. The connection is dropped and, while the process
    // lives, opened again.
    if (length == 0 || length > kMaxFrame) {
      controlLost(socket_);  // not our protocol
      return;
    }
    // Waits for more: with a length of 6, the frame is whole once 10 bytes are buffered.
    if (static_cast<quint32>(inbox_.size() - 4) < length) return;
    const QByteArray one = inbox_.mid(4, length);
    inbox_.remove(0, 4 + length);
    handleFrame(one);
    // The callbacks run by handleFrame may have dropped the socket, which also emptied inbox_;
    // reading stops then.
    if (!socket_) return;
  }
}

void ProviderSession::handleFrame(const QByteArray& frame) {
  // Never empty here, as readFrames rejects a zero length.
  const char kind = frame.front();
  const QByteArray payload = frame.mid(1);
  if (kind == 'S') {
    const auto status = statusNamed(payload);
    if (!status) return;
    reported_ = true;
    startTimer_.stop();
    // While it is being stopped, only its end counts.
    if (!stopping_) setStatus(*status);
  } else if ((kind == 'R' || kind == 'N') && payload.size() >= 4) {
    // The first four payload bytes are the message id. An id no longer pending, because it was
    // answered already or dropped, is ignored.
    const auto found = pendingReplies_.find(qFromBigEndian<quint32>(payload.constData()));
    if (found == pendingReplies_.end()) return;
    // The callback is taken out of the map before it runs, so it may send new messages without
    // touching its own entry.
    auto onReply = std::move(found->second);
    pendingReplies_.erase(found);
    // 'R' passes the bytes after the id, which may be none; 'N' passes nothing.
    guarded([&] { onReply(kind == 'R' ? std::optional(payload.mid(4)) : std::nullopt); });
  }
}

std::optional<std::string> ProviderSession::sendProviderMessage(const std::string& message, ReplyCallback onReply) {
  // Once SIGTERM is sent, no message is accepted, even while the socket is still connected.
  if (!socket_ || socket_->state() != QLocalSocket::ConnectedState || stopping_) {
    return std::string("no tunnel provider is running");
  }
  // Ids start at 1 and skip 0 on wrapping: after 4294967295 comes 1.
  const std::uint32_t id = nextMessageId_++;
  if (nextMessageId_ == 0) nextMessageId_ = 1;
  // Stored before the write, so a reply in the next read finds its callback.
  pendingReplies_[id] = std::move(onReply);
  socket_->write(frame('M', messageId(id) + QByteArray::fromStdString(message)));
  return std::nullopt;
}

void ProviderSession::startTimedOut() {
  // A timeout queued before a status came or a stop began does nothing.
  if (!watch_ || reported_ || stopping_) return;
  const std::string error = "no status report from the tunnel provider within " + seconds(timings_.startLimit);
  say(error + "; stopping it (pid " + std::to_string(watch_->pid()) + ")");
  // Taken before terminateProvider, so the failure is reported once, here, and providerEnded finds
  // no callback later.
  auto failure = std::move(lateFailure_);
  lateFailure_ = nullptr;
  // Not a tunnel at any point: disconnected now, while it is being stopped.
  terminateProvider();
  if (failure) guarded([&] { failure(error); });
  // Set after the failure callback, which still sees the status connecting.
  setStatus(ProviderStatus::Disconnected);
}

void ProviderSession::terminateProvider() {
  // A second stop sends no second SIGTERM and does not restart the grace.
  if (!watch_ || stopping_) return;
  stopping_ = true;
  startTimer_.stop();
  watch_->signal(SIGTERM);
  // Only providerEnded stops this timer; a process still there when it fires is killed by
  // graceOver.
  graceTimer_.start(timings_.stopGrace);
}

void ProviderSession::graceOver() {
  if (!watch_) return;
  say("the tunnel provider (pid " + std::to_string(watch_->pid()) + ") did not end within " +
      seconds(timings_.stopGrace) + " of SIGTERM; killing it");
  watch_->signal(SIGKILL);
}

void ProviderSession::providerEnded() {
  // Called from the watch's own notification: it goes once that has returned.
  watch_.release()->deleteLater();
  // Everything tied to the old process is reset before the end observer runs, so the observer sees
  // providerRunning() false.
  dropControl();
  startTimer_.stop();
  graceTimer_.stop();
  reported_ = false;
  stopping_ = false;
  if (endObserver_) guarded([&] { endObserver_(); });
  // A start queued by startTunnel runs now. A launch that fails at once reports through the
  // callback and leaves the status disconnected. One that starts gets the callback back for its
  // own timeout.
  if (auto next = std::exchange(nextLaunch_, std::nullopt)) {
    auto failure = std::move(lateFailure_);
    lateFailure_ = nullptr;
    if (auto error = launch(*next)) {
      if (failure) guarded([&] { failure(*error); });
      setStatus(ProviderStatus::Disconnected);
    } else {
      lateFailure_ = std::move(failure);
    }
    return;
  }
  // The failure callback of a provider that ended on its own is dropped without being called.
  lateFailure_ = nullptr;
  setStatus(ProviderStatus::Disconnected);
}

}  // namespace quenvex::netext
