#pragma once
// A plain IRC client in the channel that only counts what the server relays
// from one sender: the lines and bytes (CR LF included) every member of the
// channel receives for an answer.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTcpSocket>

namespace quenvex::bench {

class WireObserver {
 public:
  WireObserver(QString channel, QString sender);
  // Connects to the server's plain port and joins; false on failure.
  bool join(int port);

  void reset();
  qint64 lines() const { return lines_; }
  qint64 bytes() const { return bytes_; }
  // Milliseconds since the last counted line (or since reset).
  qint64 quietMs() const { return sinceLast_.elapsed(); }

 private:
  void onReadyRead();

  QString channel_;
  QByteArray relayedFrom_;
  QTcpSocket socket_;
  QByteArray pending_;
  bool joined_ = false;
  qint64 lines_ = 0;
  qint64 bytes_ = 0;
  QElapsedTimer sinceLast_;
};

}  // namespace quenvex::bench
