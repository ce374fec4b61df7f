#pragma once
// The receive side of the chat framing for one connection: fragment sets are
// put back together (in any order of arrival), and the plain long lines a
// peer splits an answer into are joined when they follow one another within
// 120 ms. Finished texts go to the `deliver` callback.
//
// Bounds, so a peer cannot grow our memory without end: at most
// kMaxFragmentBuffers sets at once (the oldest goes), at most kMaxBufferBytes
// of pieces in a set (the set goes), and a pending plain message is delivered
// once it holds kMaxPendingPlainBytes.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "services/ai/irc_framing.h"
#include "services/clock.h"

namespace quenvex::app {

class FramingReceiver {
 public:
  using Deliver = std::function<void(const QString& sender, const QString& text)>;

  static constexpr std::chrono::milliseconds kPlainFlushDelay{120};
  static constexpr std::chrono::seconds kFragmentSetLifetime{120};
  static constexpr std::size_t kMaxFragmentBuffers = 32;
  static constexpr qsizetype kMaxBufferBytes = 1024 * 1024;
  static constexpr qsizetype kMaxPendingPlainBytes = 1024 * 1024;

  explicit FramingReceiver(Deliver deliver) : deliver_(std::move(deliver)) {}

  // One accepted PRIVMSG of the channel.
  void handlePrivmsg(const QString& sender, const QString& target, const QString& text);
  void handleIncomingFragment(const QString& sender, const QString& target, const IncomingFragment& fragment);
  void handlePlainMessage(const QString& sender, const QString& target, const QString& text);
  // Drops every set and the pending plain message, delivering nothing.
  void discardAll();

  std::size_t fragmentBufferCount() const { return buffers_.size(); }
  bool hasPendingPlain() const { return pending_.has_value(); }

 private:
  struct Buffer {
    qint64 total = 0;
    QDateTime createdAt;
    std::map<qint64, QString> pieces;
    qsizetype bytes = 0;
  };
  struct PendingPlain {
    QString sender;
    QString target;
    QString text;
    qsizetype bytes = 0;
  };

  void dropExpiredBuffers(const QDateTime& now);
  void makeRoomForBuffer();
  void completeBuffer(const QString& key, const QString& sender);
  void deliverPending();
  void restartFlushTimer();

  Deliver deliver_;
  std::map<QString, Buffer> buffers_;
  std::optional<PendingPlain> pending_;
  std::unique_ptr<TimerHandle> flushTimer_;
};

}  // namespace quenvex::app
