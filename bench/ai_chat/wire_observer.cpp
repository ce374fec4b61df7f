/*
 * Connects a plain socket to the server, registers, joins the channel, then splits the stream into
 * CR LF lines, answering PINGs and counting only channel messages relayed from one sender. join
 * blocks until the end-of-names reply arrives; reset zeroes the counts between answers.
 */
#include "wire_observer.h"

#include <QCoreApplication>

namespace quenvex::bench {

WireObserver::WireObserver(QString channel, QString sender)
    : channel_(std::move(channel)), relayedFrom_(":" + sender.toUtf8() + "!") {
  QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { onReadyRead(); });
  sinceLast_.start();
}

bool WireObserver::join(int port) {
  socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket_.waitForConnected(5000)) return false;
  socket_.write("NICK wirecount\r\nUSER wirecount 0 * :bench\r\nJOIN " + channel_.toUtf8() + "\r\n");
  QElapsedTimer limit;
  limit.start();
  // Pumping events lets onReadyRead run and set joined_; otherwise the loop ends after 5 s.
  while (!joined_ && limit.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    socket_.waitForReadyRead(20);
  }
  return joined_;
}

void WireObserver::reset() {
  lines_ = 0;
  bytes_ = 0;
  sinceLast_.restart();
}

void WireObserver::onReadyRead() {
  pending_ += socket_.readAll();
  // A partial line stays in pending_ until its CR LF arrives.
  for (qsizetype end; (end = pending_.indexOf("\r\n")) >= 0;) {
    const QByteArray line = pending_.left(end);
    pending_.remove(0, end + 2);
    if (line.startsWith("PING ")) socket_.write("PONG " + line.mid(5) + "\r\n");
    if (line.contains(" 366 ")) joined_ = true;  // end of the channel's names: joined
    if (line.startsWith(relayedFrom_) && line.contains(" PRIVMSG " + channel_.toUtf8() + " :")) {
      ++lines_;
      // The +2 counts the CR LF stripped above.
      bytes_ += line.size() + 2;
      sinceLast_.restart();
    }
  }
}

}  // namespace quenvex::bench
