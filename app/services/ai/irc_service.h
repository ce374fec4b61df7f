#pragma once
// The chat with the user's AI assistant over IRC: one TLS connection that
// trusts only the AI CA, registration, one channel, a PING every 10 s, the
// user's messages out as PRIVMSG lines and the assistant's lines back as
// ChatMessages. No reconnection: a lost connection ends the instance's use,
// and the chat page makes a new one.
//
// The two broadcast streams are the signals `messages` and `isConnected`;
// like any signal, an event nobody listens to is lost.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

#include "services/ai/chat_message.h"
#include "services/ai/framing_receiver.h"
#include "services/ai/irc_line_reader.h"
#include "services/one_shot.h"
#include "services/clock.h"

namespace quenvex::app {

class IrcService final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kLogger = "IrcService";
  static constexpr std::chrono::seconds kRegistrationLimit{15};
  static constexpr std::chrono::seconds kKeepAliveInterval{10};

  // Where the connection stands (the instance serves one connection only).
  enum class State { created, tlsConnecting, registering, registered, disconnected, disposed };

  // Loads the AI CA asset and builds the service; std::runtime_error when
  // the asset is missing or holds no certificate.
  static QCoro::Task<std::unique_ptr<IrcService>> create(QString channel, QString host, QString nickname, int port);
  IrcService(QString host, int port, QString nickname, QString channel, QSslConfiguration securityContext);
  ~IrcService() override;

  // Completes once the server accepted the registration; raises otherwise
  // (the socket then stays open until dispose). Called once.
  QCoro::Task<void> connect();
  // Completes when every payload is written and flushed.
  QCoro::Task<void> sendMessage(QString text);
  // Sends "QUIT :bye" and closes; only the first call does anything.
  QCoro::Task<void> disconnect();
  // Disconnects and stops both streams; idempotent.
  QCoro::Task<void> dispose();

  State state() const { return state_; }
  // The mask the server shows for us ("nick!user@host"), once our JOIN echoed.
  const std::optional<QString>& ownMask() const { return ownMask_; }
  // Bytes kept free in each line for the prefix the server relays it with.
  int relayPrefixBytes() const;

  // A protocol line as the log may show it: the text of a channel line
  // (with or without the server's prefix) hidden, any other line cut at 240
  // characters.
  static QString redactLine(const QString& line);

 signals:
  void messages(const quenvex::app::ChatMessage& message);
  void isConnected(bool connected);

 private:
  void writeLine(const QString& line);
  void onReadyRead();
  void handleLine(const QString& line);
  void emitMessage(const QString& sender, const QString& text);
  void emitConnected(bool value, const QString& reason);
  void startKeepAlive();
  void scheduleKeepAliveTick();
  void stopKeepAlive();
  void localDisconnect();
  void onDisconnect(const QString& reason);
  void subscribe();
  void unsubscribe();
  QCoro::Task<void> waitForFlush();
  QString ageText(const std::optional<QDateTime>& since) const;
  void log(const QString& message) const;

  QString host_;
  int port_;
  QString nickname_;
  QString channel_;
  QSslConfiguration securityContext_;
  QPointer<QSslSocket> socket_;
  QList<QMetaObject::Connection> subscription_;
  std::unique_ptr<TimerHandle> keepAliveTimer_;
  IrcLineReader lineReader_;
  std::optional<QString> lastServerLine_, lastClientLine_;
  std::optional<QDateTime> registeredAt_, lastReadAt_, lastWriteAt_;
  std::shared_ptr<OneShot> registration_;
  std::optional<OneShot> tlsWait_;
  std::unique_ptr<TimerHandle> registrationTimer_;
  std::optional<QString> ownMask_;
  bool disposed_ = false;
  bool disconnectHandled_ = false;
  bool connected_ = false;
  bool disconnectRequested_ = false;
  bool disconnectStarted_ = false;
  bool streamsClosed_ = false;
  State state_ = State::created;
  FramingReceiver framing_;
};

}  // namespace quenvex::app
