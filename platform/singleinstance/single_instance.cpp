/*
 * Keeps one instance per user over a QLocalServer socket. tryBecomePrimary probes the name,
 * removes a socket file nobody answers on, then listens. From then on each accepted connection
 * goes to serve, which feeds its bytes through a LinkReader and passes the links to the shared
 * handler. sendToPrimary is the other side: it connects, writes the encodeLinks bytes and waits
 * until they are written.
 */
#include "singleinstance/single_instance.h"

#include <unistd.h>

#include <exception>

#include <QLocalServer>
#include <QLocalSocket>

#include "singleinstance/link_framing.h"

namespace quenvex::singleinstance {
namespace {

constexpr int kConnectWaitMs = 1000;
constexpr int kWriteWaitMs = 2000;

// A connection within kConnectWaitMs means a live primary. The probe is aborted at once, so the
// primary sees a connection that closes having sent nothing.
bool someoneListens(const QString& name) {
  QLocalSocket probe;
  probe.connectToServer(name);
  const bool live = probe.waitForConnected(kConnectWaitMs);
  probe.abort();
  return live;
}

void deliver(const std::shared_ptr<SingleInstance::LinkHandler>& handler, const QStringList& links) {
  // A handler that throws is logged, and the remaining links are still delivered.
  for (const QString& link : links) {
    // The handler is empty until setLinkHandler; calling an empty std::function would throw
    // bad_function_call.
    if (!*handler) continue;
    try {
      (*handler)(link);
    } catch (const std::exception& error) {
      qWarning("[quenvex] [single-instance] the link handler failed: %s", error.what());
    } catch (...) {
      qWarning("[quenvex] [single-instance] the link handler failed");
    }
  }
}

// Reads one connection's links until it closes; drops it on an over-long line.
void serve(QLocalSocket* socket, std::shared_ptr<SingleInstance::LinkHandler> handler) {
  // Each connection gets its own reader, held by the lambda so it lives as long as that
  // connection's readyRead handler.
  auto reader = std::make_shared<LinkReader>();
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, reader, handler] {
    if (!reader->append(socket->readAll())) {
      qWarning("[quenvex] [single-instance] dropped a connection that sent a line over %lld bytes",
               static_cast<long long>(kMaxLinkBytes));
      // Disconnecting all the socket's signals first keeps its readyRead and disconnected handlers
      // from running again while it is aborted and deleted.
      QObject::disconnect(socket, nullptr, nullptr, nullptr);
      socket->abort();
      socket->deleteLater();
      return;
    }
    deliver(handler, reader->takeLinks());
  });
  // A connection that closes normally frees its socket once control returns to the event loop.
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

SingleInstance::SingleInstance(QString name)
    : name_(std::move(name)), handler_(std::make_shared<LinkHandler>()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
  return QStringLiteral("quenvex-%1").arg(static_cast<qulonglong>(::getuid()));
}

bool SingleInstance::tryBecomePrimary() {
  // Calling again once listening keeps the existing server.
  if (server_) return true;
  if (someoneListens(name_)) return false;
  // Nobody answers: whatever socket file is there was left by a process that died.
  QLocalServer::removeServer(name_);
  auto server = std::make_unique<QLocalServer>();
  // UserAccessOption limits the socket to the current user.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name_)) {
    qWarning("[quenvex] [single-instance] cannot listen: %s", qUtf8Printable(server->errorString()));
    return false;
  }
  server_ = std::move(server);
  // server_ must be set first: acceptConnections connects to server_.get().
  acceptConnections();
  return true;
}

bool SingleInstance::isPrimary() const { return server_ != nullptr; }

void SingleInstance::acceptConnections() {
  // The lambda captures this. The server belongs to server_, so the connection goes away with this
  // object.
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket, handler_);
  });
}

bool SingleInstance::sendToPrimary(const QStringList& links) const {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  const QByteArray message = encodeLinks(links);
  // A short write counts as a failed send.
  if (socket.write(message) != message.size()) return false;
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kWriteWaitMs)) return false;
  }
  socket.disconnectFromServer();
  return true;
}

// Assigning through the shared pointer, instead of replacing it, lets connections that already
// hold handler_ see the new handler.
void SingleInstance::setLinkHandler(LinkHandler handler) { *handler_ = std::move(handler); }

}  // namespace quenvex::singleinstance
