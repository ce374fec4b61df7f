#pragma once
// The application's end of a host method channel: an awaited call gives the
// host's value, or throws PlatformException (the host's error: code, message,
// details) or MissingPluginException (the host does not implement the method).
#include <exception>
#include <string>

#include <QCoroTask>
#include <QString>

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

namespace quenvex::app {

class PlatformException : public std::exception {
 public:
  PlatformException(QString code, QString message, engine::EncodableValue details = {});
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const engine::EncodableValue& details() const { return details_; }
  // "PlatformException(<code>, <message>)"
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  engine::EncodableValue details_;
  std::string what_;
};

class MissingPluginException : public std::exception {
 public:
  MissingPluginException(QString method, QString channel);
  const QString& method() const { return method_; }
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString method_;
  std::string what_;
};

class HostChannel {
 public:
  HostChannel(engine::BinaryMessenger& messenger, std::string name) : messenger_(&messenger), name_(std::move(name)) {}

  QCoro::Task<engine::EncodableValue> invokeMethod(QString method, engine::EncodableValue arguments = {}) const;
  const std::string& name() const { return name_; }

 private:
  engine::BinaryMessenger* messenger_;
  std::string name_;
};

inline constexpr const char* kVpnChannel = "run.vobu.quenvex/vpn";
inline constexpr const char* kPushChannel = "run.vobu.quenvex/push";

// The messenger the services call the host through: the one the host lent
// the application, or a test's. Without one, every call is a missing plugin.
class HostChannels {
 public:
  static void install(engine::BinaryMessenger* messenger);
  static HostChannel vpn();
  static HostChannel push();
};

}  // namespace quenvex::app
