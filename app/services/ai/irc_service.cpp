#include "services/ai/irc_service.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include "services/ai/ai_ca.h"
#include "services/ai/irc_errors.h"
#include "services/ai/irc_framing.h"
#include "services/dev_log.h"

namespace quenvex::app {
namespace {

constexpr int kRedactedLineLimit = 240;
// A closed connection's socket lingers this long at most to send its QUIT.
constexpr int kQuitLingerMs = 5000;

const QRegularExpression& privmsgPattern() {
  static const QRegularExpression pattern(QStringLiteral("^:([^!]+)![^\\s]+ PRIVMSG ([^\\s]+) :(.+)$"));
  return pattern;
}

const QRegularExpression& joinPattern() {
  static const QRegularExpression pattern(QStringLiteral("^:([^!\\s]+)!(\\S+) JOIN "));
  return pattern;
}

// Where the text of a channel line begins: "[:prefix ]PRIVMSG <target> :text"
// (our own lines carry no prefix), NOTICE alike; nullopt for any other line.
// Only the first command counts, so a text that itself reads " PRIVMSG x :"
// is hidden whole.
std::optional<qsizetype> channelTextStart(const QString& line) {
  qsizetype command = 0;
  if (line.startsWith(u':')) {
    command = line.indexOf(u' ') + 1;
    if (command == 0) return std::nullopt;
  }
  const qsizetype target = line.indexOf(u' ', command) + 1;
  if (target == 0) return std::nullopt;
  const QStringView name = QStringView(line).mid(command, target - 1 - command);
  if (name.compare(u"PRIVMSG", Qt::CaseInsensitive) != 0 && name.compare(u"NOTICE", Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  qsizetype text = line.indexOf(u' ', target) + 1;
  if (text == 0) return std::nullopt;
  if (text < line.size() && line.at(text) == u':') ++text;
  return text;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QCoro::Task<std::unique_ptr<IrcService>> IrcService::create(QString channel, QString host, QString nickname, int port) {
  QSslConfiguration trust = aiCaTrustConfiguration(readAiCaAsset());
  co_return std::make_unique<IrcService>(std::move(host), port, std::move(nickname), std::move(channel),
                                         std::move(trust));
}

IrcService::IrcService(QString host, int port, QString nickname, QString channel, QSslConfiguration securityContext)
    : host_(std::move(host)),
      port_(port),
      nickname_(std::move(nickname)),
      channel_(std::move(channel)),
      securityContext_(std::move(securityContext)),
      framing_([this](const QString& sender, const QString& text) { emitMessage(sender, text); }) {}

IrcService::~IrcService() {
  keepAliveTimer_.reset();
  registrationTimer_.reset();
  // Waiters resume, find the service gone and raise.
  if (registration_) registration_->fail(std::make_exception_ptr(IrcStateError(QStringLiteral("IRC connection closed"))));
  if (socket_) socket_->abort();
}

void IrcService::log(const QString& message) const { devLog(QString::fromLatin1(kLogger), message); }

int IrcService::relayPrefixBytes() const {
  return ownMask_ ? irc_framing::relayPrefixBytes(*ownMask_) : irc_framing::kUnknownRelayPrefixBytes;
}

QString IrcService::redactLine(const QString& line) {
  if (const auto text = channelTextStart(line)) return line.left(*text) + QStringLiteral("<redacted>");
  if (line.size() > kRedactedLineLimit) return line.left(kRedactedLineLimit) + QStringLiteral("...");
  return line;
}

QCoro::Task<void> IrcService::connect() {
  const QPointer<IrcService> self(this);
  QElapsedTimer stopwatch;
  stopwatch.start();
  log(QStringLiteral("[irc] connect start host=%1 port=%2 nick=%3 channel=%4").arg(host_).arg(port_).arg(nickname_, channel_));
  registration_ = std::make_shared<OneShot>();
  disconnectHandled_ = false;
  disconnectRequested_ = false;
  lastServerLine_.reset();
  lastClientLine_.reset();
  registeredAt_.reset();
  lastReadAt_.reset();
  lastWriteAt_.reset();
  state_ = State::tlsConnecting;

  auto* socket = new QSslSocket(this);
  socket->setSslConfiguration(securityContext_);
  OneShot tls;
  const auto encrypted = QObject::connect(socket, &QSslSocket::encrypted, socket, [tls]() mutable { tls.complete(); });
  const auto failed = QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [tls, socket]() mutable {
    tls.fail(std::make_exception_ptr(std::runtime_error(socket->errorString().toStdString())));
  });
  socket_ = socket;
  // A local disconnect while the handshake runs ends the wait too.
  tlsWait_ = tls;
  socket->connectToHostEncrypted(host_, static_cast<quint16>(port_));
  try {
    co_await tls;
  } catch (const std::exception& error) {
    if (!self) throw;
    QObject::disconnect(encrypted);
    QObject::disconnect(failed);
    if (socket_ == socket) socket_ = nullptr;
    socket->abort();
    socket->deleteLater();
    if (disposed_ || disconnectRequested_) {
      throw IrcStateError(QStringLiteral("IRC service was closed during TLS connect"));
    }
    state_ = State::created;
    log(QStringLiteral("[irc] tls connect failed elapsed=%1ms error=%2").arg(stopwatch.elapsed()).arg(QString::fromUtf8(error.what())));
    throw;
  }
  if (!self) throw IrcStateError(QStringLiteral("IRC service was closed during TLS connect"));
  QObject::disconnect(encrypted);
  QObject::disconnect(failed);
  if (disposed_ || disconnectRequested_) {
    if (socket_ == socket) socket_ = nullptr;
    socket->abort();
    socket->deleteLater();
    throw IrcStateError(QStringLiteral("IRC service was closed during TLS connect"));
  }
  log(QStringLiteral("[irc] tls connected elapsed=%1ms local=%2:%3 remote=%4:%5")
          .arg(stopwatch.elapsed())
          .arg(socket->localAddress().toString())
          .arg(socket->localPort())
          .arg(socket->peerAddress().toString())
          .arg(socket->peerPort()));
  state_ = State::registering;
  writeLine(QStringLiteral("NICK ") + nickname_);
  writeLine(QStringLiteral("USER %1 0 * :Quenvex").arg(nickname_));
  subscribe();
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &IrcService::onReadyRead, Qt::QueuedConnection);

  const std::shared_ptr<OneShot> registration = registration_;
  registrationTimer_ = Clock::current().startTimer(kRegistrationLimit, [registration] {
    registration->fail(std::make_exception_ptr(IrcTimeoutError(QStringLiteral("IRC registration timed out"))));
  });
  try {
    co_await *registration;
  } catch (const std::exception& error) {
    if (!self) throw;
    registrationTimer_.reset();
    log(QStringLiteral("[irc] registration failed elapsed=%1ms error=%2").arg(stopwatch.elapsed()).arg(QString::fromUtf8(error.what())));
    throw;
  }
  if (!self) throw IrcStateError(QStringLiteral("IRC service was closed during registration"));
  registrationTimer_.reset();
  if (disposed_ || disconnectRequested_) {
    co_await disconnect();
    throw IrcStateError(QStringLiteral("IRC service was closed during registration"));
  }
  log(QStringLiteral("[irc] registered elapsed=%1ms").arg(stopwatch.elapsed()));
  registeredAt_ = Clock::current().now();
  state_ = State::registered;
  startKeepAlive();
  emitConnected(true, QStringLiteral("registered"));
}

void IrcService::subscribe() {
  QSslSocket* socket = socket_;
  subscription_.append(QObject::connect(socket, &QIODevice::readyRead, this, &IrcService::onReadyRead));
  subscription_.append(QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                                        [this, socket](QAbstractSocket::SocketError error) {
    // The peer closing is the stream's end, not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      onDisconnect(QStringLiteral("socket done"));
      return;
    }
    const QString text = socket->errorString();
    log(QStringLiteral("[irc] socket error: ") + text);
    onDisconnect(QStringLiteral("socket error: ") + text);
  }));
  subscription_.append(QObject::connect(socket, &QAbstractSocket::disconnected, this,
                                        [this] { onDisconnect(QStringLiteral("socket done")); }));
}

void IrcService::unsubscribe() {
  for (const QMetaObject::Connection& connection : std::exchange(subscription_, {})) QObject::disconnect(connection);
}

void IrcService::onReadyRead() {
  if (!socket_) return;
  const QByteArray chunk = socket_->readAll();
  if (chunk.isEmpty()) return;
  lastReadAt_ = Clock::current().now();
  const int droppedBefore = lineReader_.droppedLines();
  const QStringList lines = lineReader_.feed(chunk);
  if (lineReader_.droppedLines() != droppedBefore) {
    log(QStringLiteral("[irc] over-long line dropped (no CR LF within %1 bytes)").arg(IrcLineReader::kMaxLineBytes));
  }
  const QPointer<IrcService> self(this);
  for (const QString& line : lines) {
    if (!self || !socket_) return;
    handleLine(line);
  }
}

void IrcService::handleLine(const QString& line) {
  lastServerLine_ = line;
  log(QStringLiteral("[irc] << ") + redactLine(line));
  if (line.startsWith(QStringLiteral("PING "))) {
    writeLine(QStringLiteral("PONG ") + line.mid(5));
    return;
  }
  if (line.startsWith(QStringLiteral("ERROR "))) {
    log(QStringLiteral("[irc] server ERROR: ") + line);
    return;
  }
  const QStringList parts = line.split(u' ');
  if (parts.size() >= 2) {
    const QString& command = parts.at(1);
    if (command == u"001") {
      writeLine(QStringLiteral("JOIN ") + channel_);
      if (registration_) registration_->complete();
      return;
    }
    // 433: the nickname is taken; 432: the server does not allow it.
    if (command == u"433" || command == u"432") {
      const QString message = command == u"433"
                                  ? QStringLiteral("IRC nickname already in use: ") + nickname_
                                  : QStringLiteral("IRC nickname refused (432): ") + nickname_;
      if (registration_) registration_->fail(std::make_exception_ptr(IrcStateError(message)));
      return;
    }
  }
  if (const QRegularExpressionMatch join = joinPattern().match(line); join.hasMatch()) {
    if (sameIgnoringCase(join.captured(1), nickname_)) ownMask_ = join.captured(1) + u'!' + join.captured(2);
    return;
  }
  const QRegularExpressionMatch match = privmsgPattern().match(line);
  if (!match.hasMatch()) return;
  const QString sender = match.captured(1);
  const QString target = match.captured(2);
  if (!sameIgnoringCase(target, channel_) || sameIgnoringCase(sender, nickname_) || disposed_ || streamsClosed_) return;
  framing_.handlePrivmsg(sender, target, match.captured(3));
}

void IrcService::emitMessage(const QString& sender, const QString& text) {
  if (disposed_ || streamsClosed_) return;
  const QDateTime now = Clock::current().now();
  ChatMessage message{QStringLiteral("%1_%2").arg(now.toMSecsSinceEpoch()).arg(sender), channel_, sender, text,
                      now.toLocalTime(), false};
  emit messages(message);
}

void IrcService::writeLine(const QString& line) {
  lastClientLine_ = line;
  lastWriteAt_ = Clock::current().now();
  log(QStringLiteral("[irc] >> ") + redactLine(line));
  if (socket_ && socket_->isEncrypted()) socket_->write(line.toUtf8() + QByteArrayLiteral("\r\n"));
}

void IrcService::emitConnected(bool value, const QString& reason) {
  if (disposed_ || streamsClosed_ || value == connected_) return;
  connected_ = value;
  log(QStringLiteral("[irc] state connected=%1 reason=%2").arg(boolText(value), reason));
  emit isConnected(value);
}

void IrcService::startKeepAlive() {
  stopKeepAlive();
  log(QStringLiteral("[irc] keepalive start interval=10s"));
  scheduleKeepAliveTick();
}

void IrcService::scheduleKeepAliveTick() {
  keepAliveTimer_ = Clock::current().startTimer(kKeepAliveInterval, [this] {
    if (socket_ && !disposed_ && !disconnectRequested_) {
      writeLine(QStringLiteral("PING :quenvex-%1").arg(Clock::current().now().toMSecsSinceEpoch()));
    }
    scheduleKeepAliveTick();
  });
}

void IrcService::stopKeepAlive() {
  if (!keepAliveTimer_) return;
  keepAliveTimer_.reset();
  log(QStringLiteral("[irc] keepalive stop"));
}

QCoro::Task<void> IrcService::sendMessage(QString text) {
  if (disposed_ || disconnectRequested_ || !socket_) throw IrcStateError(QStringLiteral("IRC service is disconnected"));
  const QStringList payloads = privmsgPayloadsForChannel(text, channel_, relayPrefixBytes());
  for (const QString& payload : payloads) writeLine(QStringLiteral("PRIVMSG %1 :%2").arg(channel_, payload));
  co_await waitForFlush();
}

QCoro::Task<void> IrcService::waitForFlush() {
  const QPointer<QSslSocket> socket = socket_;
  while (socket && socket->state() == QAbstractSocket::ConnectedState &&
         (socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0)) {
    OneShot progress;
    const QList<QMetaObject::Connection> watches = {
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [progress]() mutable { progress.complete(); }),
        QObject::connect(socket, &QAbstractSocket::stateChanged, socket, [progress]() mutable { progress.complete(); }),
        QObject::connect(socket, &QObject::destroyed, [progress]() mutable { progress.complete(); })};
    socket->flush();
    co_await progress;
    for (const QMetaObject::Connection& watch : watches) QObject::disconnect(watch);
  }
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
    throw IrcStateError(QStringLiteral("IRC service is disconnected"));
  }
}

QCoro::Task<void> IrcService::disconnect() {
  localDisconnect();
  co_return;
}

void IrcService::localDisconnect() {
  if (disconnectStarted_) return;
  disconnectStarted_ = true;
  disconnectRequested_ = true;
  stopKeepAlive();
  framing_.discardAll();
  log(QStringLiteral("[irc] disconnect requested socketPresent=%1 disposed=%2 disconnectHandled=%3")
          .arg(boolText(socket_ != nullptr), boolText(disposed_), boolText(disconnectHandled_)));
  if (tlsWait_ && !tlsWait_->isDone()) {
    tlsWait_->fail(std::make_exception_ptr(IrcStateError(QStringLiteral("IRC service was closed during TLS connect"))));
  }
  unsubscribe();
  if (QSslSocket* socket = socket_) {
    socket_ = nullptr;
    if (socket->isEncrypted()) {
      lastClientLine_ = QStringLiteral("QUIT :bye");
      lastWriteAt_ = Clock::current().now();
      log(QStringLiteral("[irc] >> QUIT :bye"));
      socket->write(QByteArrayLiteral("QUIT :bye\r\n"));
      socket->flush();
    }
    // The socket outlives us just long enough to send the QUIT.
    socket->setParent(nullptr);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kQuitLingerMs, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
  }
  onDisconnect(QStringLiteral("local disconnect"));
}

QString IrcService::ageText(const std::optional<QDateTime>& since) const {
  return since ? QString::number(since->msecsTo(Clock::current().now())) : QStringLiteral("null");
}

void IrcService::onDisconnect(const QString& reason) {
  if (disconnectHandled_) {
    log(QStringLiteral("[irc] duplicate disconnect ignored reason=") + reason);
    return;
  }
  disconnectHandled_ = true;
  stopKeepAlive();
  log(QStringLiteral("[irc] disconnected reason=%1 localRequested=%2 connectedFor=%3ms sinceRead=%4ms sinceWrite=%5ms "
                     "lastServer=%6 lastClient=%7")
          .arg(reason, boolText(disconnectRequested_), ageText(registeredAt_), ageText(lastReadAt_), ageText(lastWriteAt_),
               lastServerLine_ ? redactLine(*lastServerLine_) : QStringLiteral("<none>"),
               lastClientLine_ ? redactLine(*lastClientLine_) : QStringLiteral("<none>")));
  // No fragment comes on this connection any more.
  framing_.dropIncompleteSets();
  unsubscribe();
  if (QSslSocket* socket = socket_) {
    socket_ = nullptr;
    socket->deleteLater();
  }
  if (state_ != State::disposed) state_ = State::disconnected;
  emitConnected(false, reason);
  if (registration_) registration_->fail(std::make_exception_ptr(IrcStateError(QStringLiteral("IRC connection closed"))));
}

QCoro::Task<void> IrcService::dispose() {
  if (!disposed_) {
    log(QStringLiteral("[irc] dispose requested"));
    disposed_ = true;
    localDisconnect();
    streamsClosed_ = true;
    state_ = State::disposed;
  }
  co_return;
}

}  // namespace quenvex::app
