#pragma once
// The shape every service's own exception shares: a message (the server's
// code or a readable sentence) and the text form "<TypeName>: <message>".
#include <exception>
#include <string>

#include <QString>

namespace quenvex::app {

class ServiceException : public std::exception {
 public:
  ServiceException(const char* typeName, QString message)
      : message_(std::move(message)), what_(QString::fromLatin1(typeName).toStdString() + ": " + message_.toStdString()) {}

  const QString& message() const { return message_; }
  QString toString() const { return QString::fromStdString(what_); }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

}  // namespace quenvex::app
