/*
 * Groundwork shared by the account service tests. AccountServicesTest gives every test a session
 * with a fixed token and device secret, and answer() sets how the fake host replies to httpRequest
 * on kVpnChannel. requestCount() and lastRequest() read back the calls the host recorded, and
 * sentRequest() decodes a call's argument map into a SentRequest. failureOf() runs a task to
 * completion and turns the exception it throws into a comparable text.
 */
#pragma once
// Common ground of the account services' tests: the fake host's API answer,
// the last request as sent on the channel, and a call's failure as text.
#include <map>
#include <ostream>

#include "services/answer_members.h"
#include "services/http_client.h"
#include "services/service_exception.h"
#include "services/session_token.h"
#include "services_test_support.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app::test {

struct SentRequest {
  QString method;
  QString path;
  std::map<QString, QString> headers;
  // Tells a request with an empty headers map apart from one with no headers key at all.
  bool hasHeaders = false;
  QByteArray body;
};

// Any value that is not a string reads as empty text.
inline QString textOf(const engine::EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? QString::fromStdString(*text) : QString();
}

// method, path and body must be present with these types, or map.at and std::get throw and the
// test fails. Headers are optional.
inline SentRequest sentRequest(const RecordedCall& call) {
  const auto& map = std::get<engine::EncodableMap>(call.arguments);
  SentRequest sent;
  sent.method = textOf(map.at(engine::EncodableValue("method")));
  sent.path = textOf(map.at(engine::EncodableValue("path")));
  const auto& bytes = std::get<engine::ByteList>(map.at(engine::EncodableValue("body")));
  sent.body = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  if (auto it = map.find(engine::EncodableValue("headers")); it != map.end()) {
    sent.hasHeaders = true;
    for (const auto& [name, value] : std::get<engine::EncodableMap>(it->second)) {
      sent.headers[textOf(name)] = textOf(value);
    }
  }
  return sent;
}

// "<Type>: <message>" of a service's exception, "json: ..." of a parse
// error, "network: ..." of a transport failure, "" when it succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  // Exceptions of other types are not caught and propagate out of runTask.
  return runTask([](QCoro::Task<T> call) -> QCoro::Task<QString> {
    try {
      co_await std::move(call);
    } catch (const ServiceException& e) {
      co_return e.toString();
    } catch (const JsonBodyException& e) {
      co_return QStringLiteral("json: ") + QString::fromUtf8(e.what());
    } catch (const JsonTypeError& e) {
      co_return QStringLiteral("json: ") + QString::fromUtf8(e.what());
    } catch (const ApiNetworkException& e) {
      co_return QStringLiteral("network: ") + e.detail();
    }
    co_return QString();
  }(std::move(task)));
}

class AccountServicesTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The tests expect this token back as "Bearer tok.en.sig" in the Authorization header.
    AppState::instance().authToken = QStringLiteral("tok.en.sig");
    AppState::instance().deviceSecret = QStringLiteral("device.secret");
  }

  void answer(int status, const std::string& body) {
    host.answer(kVpnChannel, "httpRequest", engine::MethodSuccess{envelope(status, body)});
  }
  std::size_t requestCount() const { return host.callsOf("httpRequest").size(); }
  SentRequest lastRequest() const { return sentRequest(host.callsOf("httpRequest").back()); }
};

}  // namespace quenvex::app::test
