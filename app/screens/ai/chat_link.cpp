/*
 * Adapts the IRC service to ChatLink. createIrcChatLink awaits the service's creation from the
 * config's channel, host, nickname and port, then wraps it. The wrapper owns the service, re-emits
 * its messages and isConnected signals as its own, and hands connect, sendMessage and dispose
 * straight to it.
 */
#include "screens/ai/chat_link.h"

#include "services/ai/irc_service.h"

namespace quenvex::screens {

namespace {

class IrcChatLink final : public ChatLink {
 public:
  explicit IrcChatLink(std::unique_ptr<app::IrcService> irc) : irc_(std::move(irc)) {
    QObject::connect(irc_.get(), &app::IrcService::messages, this, &ChatLink::messages);
    QObject::connect(irc_.get(), &app::IrcService::isConnected, this, &ChatLink::isConnected);
  }
  QCoro::Task<void> connect() override { return irc_->connect(); }
  QCoro::Task<void> sendMessage(QString text) override { return irc_->sendMessage(std::move(text)); }
  QCoro::Task<void> dispose() override { return irc_->dispose(); }

 private:
  std::unique_ptr<app::IrcService> irc_;
};

}  // namespace

QCoro::Task<std::unique_ptr<ChatLink>> createIrcChatLink(app::IrcConfig config) {
  std::unique_ptr<app::IrcService> irc = co_await app::IrcService::create(config.channel, config.host, config.nickname, config.port);
  co_return std::make_unique<IrcChatLink>(std::move(irc));
}

}  // namespace quenvex::screens
