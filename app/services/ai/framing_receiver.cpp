#include "services/ai/framing_receiver.h"

#include <QByteArray>
#include <QStringDecoder>

#include "services/dev_log.h"

namespace quenvex::app {
namespace {

void framingLog(const QString& message) { devLog(QStringLiteral("IrcService"), message); }

QString bufferKey(const QString& sender, const QString& target, const QString& id) {
  return sender + QChar(u'\0') + target + QChar(u'\0') + id;
}

// Strict Base64, then strict UTF-8; nullopt when either fails.
std::optional<QString> decodeFragmentText(const QString& base64) {
  const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes || base64.size() % 4 != 0) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(*bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

}  // namespace

void FramingReceiver::handlePrivmsg(const QString& sender, const QString& target, const QString& text) {
  if (const auto fragment = IncomingFragment::tryParse(text)) {
    handleIncomingFragment(sender, target, *fragment);
  } else {
    handlePlainMessage(sender, target, text);
  }
}

void FramingReceiver::dropExpiredBuffers(const QDateTime& now) {
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->second.createdAt.msecsTo(now) > std::chrono::milliseconds(kFragmentSetLifetime).count()) {
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FramingReceiver::makeRoomForBuffer() {
  if (buffers_.size() < kMaxFragmentBuffers) return;
  auto oldest = buffers_.begin();
  for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
    if (it->second.createdAt < oldest->second.createdAt) oldest = it;
  }
  framingLog(QStringLiteral("[irc] fragment set dropped: too many sets at once"));
  buffers_.erase(oldest);
}

void FramingReceiver::handleIncomingFragment(const QString& sender, const QString& target,
                                             const IncomingFragment& fragment) {
  const QDateTime now = Clock::current().now();
  dropExpiredBuffers(now);
  const QString key = bufferKey(sender, target, fragment.id);
  auto it = buffers_.find(key);
  if (it == buffers_.end()) {
    makeRoomForBuffer();
    it = buffers_.emplace(key, Buffer{fragment.total, now, {}, 0}).first;
  }
  Buffer& buffer = it->second;
  if (buffer.total != fragment.total) {
    buffers_.erase(it);
    return;
  }
  auto [piece, inserted] = buffer.pieces.try_emplace(fragment.index, fragment.piece);
  if (!inserted) {
    buffer.bytes -= piece->second.size();
    piece->second = fragment.piece;
  }
  buffer.bytes += fragment.piece.size();
  if (buffer.bytes > kMaxBufferBytes) {
    framingLog(QStringLiteral("[irc] fragment set dropped: over %1 bytes").arg(kMaxBufferBytes));
    buffers_.erase(it);
    return;
  }
  if (static_cast<qint64>(buffer.pieces.size()) == buffer.total) completeBuffer(key, sender);
}

void FramingReceiver::completeBuffer(const QString& key, const QString& sender) {
  auto node = buffers_.extract(key);
  QString joined;
  joined.reserve(node.mapped().bytes);
  for (const auto& [index, piece] : node.mapped().pieces) joined.append(piece);
  const std::optional<QString> text = decodeFragmentText(joined);
  if (!text) {
    framingLog(QStringLiteral("[irc] fragment set dropped: not Base64 of UTF-8 text"));
    return;
  }
  deliver_(sender, *text);
}

void FramingReceiver::handlePlainMessage(const QString& sender, const QString& target, const QString& text) {
  const qsizetype bytes = text.toUtf8().size();
  const bool isLong = bytes >= irc_framing::kLongPlainLineBytes;
  if (pending_ && (pending_->sender != sender || pending_->target != target)) deliverPending();
  if (!pending_) {
    if (!isLong) {
      deliver_(sender, text);
      return;
    }
    pending_ = PendingPlain{sender, target, text, bytes};
    restartFlushTimer();
    return;
  }
  pending_->text.append(text);
  pending_->bytes += bytes;
  if (!isLong || pending_->bytes >= kMaxPendingPlainBytes) {
    deliverPending();
    return;
  }
  restartFlushTimer();
}

void FramingReceiver::restartFlushTimer() {
  flushTimer_ = Clock::current().startTimer(kPlainFlushDelay, [this] { deliverPending(); });
}

void FramingReceiver::deliverPending() {
  flushTimer_.reset();
  if (!pending_) return;
  PendingPlain finished = std::move(*pending_);
  pending_.reset();
  deliver_(finished.sender, finished.text);
}

void FramingReceiver::discardAll() {
  flushTimer_.reset();
  pending_.reset();
  buffers_.clear();
}

}  // namespace quenvex::app
