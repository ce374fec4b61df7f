/*
 * Reassembles fragment sets and joins runs of long plain lines for one connection, handing each
 * finished text to `deliver_`. handlePrivmsg sends each message to one of the two paths. Sets live
 * in `buffers_` under (key, piece count), and every byte charged to a set is added to
 * `pendingBytes_` and taken back when the set goes. completeBuffer takes a set out of the map,
 * checks it against the remembered delivered sets, decodes it, remembers it and then delivers it.
 * Timers hold only a set's key, so a set that is already gone when its timer fires is found
 * missing and nothing happens.
 */
#include "services/ai/framing_receiver.h"

#include <algorithm>

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringDecoder>

#include "services/dev_log.h"

namespace quenvex::app {
namespace {

void framingLog(const QString& message) { devLog(QStringLiteral("IrcService"), message); }

// The NUL separators keep sender "ab" with target "c" apart from sender "a" with target "bc",
// unless a part itself contains a NUL.
QString bufferKey(const QString& sender, const QString& target, const QString& id) {
  return sender + QChar(u'\0') + target + QChar(u'\0') + id;
}

// Strict Base64, then strict UTF-8; nullopt when either fails.
std::optional<QString> decodeFragmentText(const QString& base64) {
  const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The length check also rejects unpadded input: "QQ" is refused, while "QQ==" decodes.
  if (!bytes || base64.size() % 4 != 0) return std::nullopt;
  // A stateless decoder treats each call as a whole text, so a sequence cut off at the end counts
  // as an error.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(*bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

// A piece's digest: the first 8 bytes of its SHA-256.
quint64 pieceDigest(const QString& piece) {
  const QByteArray hash = QCryptographicHash::hash(piece.toUtf8(), QCryptographicHash::Sha256);
  quint64 digest = 0;
  // The hash is folded big-endian: a hash that begins 01 02 gives 0x0102… with the first byte in
  // the top eight bits.
  for (int i = 0; i < 8; ++i) digest = (digest << 8) | static_cast<quint8>(hash[i]);
  return digest;
}

QString expiryReason() {
  return QStringLiteral("incomplete after %1 s").arg(FramingReceiver::kFragmentSetLifetime.count());
}

}  // namespace

void FramingReceiver::handlePrivmsg(const QString& sender, const QString& target, const QString& text) {
  if (const auto fragment = IncomingFragment::tryParse(text)) {
    handleIncomingFragment(sender, target, *fragment);
  } else {
    handlePlainMessage(sender, target, text);
  }
}

std::size_t FramingReceiver::pendingPieceCount() const {
  std::size_t count = 0;
  for (const auto& [key, buffer] : buffers_) count += buffer.pieces.size();
  return count;
}

// The log shows how many pieces had come against the count in the set's key.
void FramingReceiver::dropSet(Buffers::iterator it, const QString& why) {
  framingLog(QStringLiteral("[irc] fragment set dropped: %1, %2 of %3 pieces")
                 .arg(why)
                 .arg(it->second.pieces.size())
                 .arg(it->first.second));
  eraseBuffer(it);
}

void FramingReceiver::startExpiryTimer(const SetKey& key, Buffer& buffer) {
  // Dropped once more than the lifetime has passed, as a fragment arriving
  // then would find it.
  buffer.expiryTimer = Clock::current().startTimer(kFragmentSetLifetime + std::chrono::milliseconds(1),
                                                   [this, key] { expireSet(key); });
}

// The set is looked up again because it may have been completed or dropped since the timer
// started.
void FramingReceiver::expireSet(const SetKey& key) {
  const auto it = buffers_.find(key);
  // A complete set waiting for a fresh piece ends within kHeldPieceWait.
  if (it == buffers_.end() || it->second.holdTimer) return;
  dropSet(it, expiryReason());
}

// The timers drop a set at its time; this also holds when a timer of the
// system clock runs late.
void FramingReceiver::forgetExpired(const QDateTime& now) {
  const qint64 lifetimeMs = std::chrono::milliseconds(kFragmentSetLifetime).count();
  // The next iterator is taken before dropSet, because erasing invalidates `it`.
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    const auto next = std::next(it);
    if (!it->second.holdTimer && it->second.createdAt.msecsTo(now) > lifetimeMs) dropSet(it, expiryReason());
    it = next;
  }
  const qint64 memoryMs = std::chrono::milliseconds(kDeliveredSetMemory).count();
  while (!deliveredOrder_.empty() && deliveredOrder_.front().at.msecsTo(now) > memoryMs) forgetOldestDelivered();
}

void FramingReceiver::forgetOldestDelivered() {
  // Several sets may share a key, so the multimap entry is matched by pointer. It has to be erased
  // before pop_front destroys what it points to.
  const Delivered& oldest = deliveredOrder_.front();
  const auto [first, last] = deliveredByKey_.equal_range(oldest.key);
  for (auto it = first; it != last; ++it) {
    if (it->second == &oldest) {
      deliveredByKey_.erase(it);
      break;
    }
  }
  rememberedPieces_ -= oldest.pieceDigests.size();
  deliveredOrder_.pop_front();
}

bool FramingReceiver::wasDelivered(const QString& key, const QByteArray& digest) const {
  const auto [first, last] = deliveredByKey_.equal_range(key);
  return std::any_of(first, last, [&](const auto& entry) { return entry.second->digest == digest; });
}

bool FramingReceiver::repeatsADeliveredPiece(const QString& key, const IncomingFragment& fragment) const {
  const auto [first, last] = deliveredByKey_.equal_range(key);
  if (first == last) return false;
  const quint64 digest = pieceDigest(fragment.piece);
  return std::any_of(first, last, [&](const auto& entry) {
    const std::vector<quint64>& pieces = entry.second->pieceDigests;
    // Only sets with the same piece count are compared. A set remembered with its digests cleared
    // has none, so it never matches a nonzero count.
    return static_cast<qint64>(pieces.size()) == fragment.total && pieces[fragment.index] == digest;
  });
}

bool FramingReceiver::owedByADeliveredSet(const QString& key, const IncomingFragment& fragment) const {
  const auto [first, last] = deliveredByKey_.equal_range(key);
  return std::any_of(first, last, [&](const auto& entry) {
    const std::vector<qint64>& owed = entry.second->owedIndices;
    // binary_search depends on owedIndices being ascending, which holds because completeBuffer
    // builds them in std::map order.
    return entry.second->total == fragment.total &&
           std::binary_search(owed.begin(), owed.end(), fragment.index);
  });
}

FramingReceiver::Buffers::iterator FramingReceiver::oldestBuffer() {
  // `sequence` is compared instead of `createdAt`, and it is renewed whenever a set begins again
  // with a new piece.
  return std::min_element(buffers_.begin(), buffers_.end(),
                          [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
}

void FramingReceiver::eraseBuffer(Buffers::iterator it) {
  pendingBytes_ -= it->second.cost;
  buffers_.erase(it);
}

void FramingReceiver::makeRoomForBuffer() {
  // The oldest set goes before a new one is added, so the map never holds more than maxSets.
  if (buffers_.size() < limits_.maxSets) return;
  framingLog(QStringLiteral("[irc] fragment set dropped: too many sets at once"));
  eraseBuffer(oldestBuffer());
}

bool FramingReceiver::storePiece(Buffer& buffer, const IncomingFragment& fragment, PieceKind kind) {
  // For example, piece "ABCD" costs 80 + 48 + 4·2 = 136, and an empty piece costs 80.
  const auto pieceCost = [](const QString& piece) {
    return kPieceNodeBytes + (piece.isEmpty() ? 0 : kStringHeaderBytes + piece.size() * qsizetype(sizeof(QChar)));
  };
  // The set's own count and the whole receiver's move together.
  const auto charge = [&](const Piece& piece, qsizetype sign) {
    buffer.base64Bytes += sign * piece.text.size();
    buffer.cost += sign * pieceCost(piece.text);
    pendingBytes_ += sign * pieceCost(piece.text);
    if (piece.held()) buffer.heldPieces += sign;
    if (piece.kind == PieceKind::copy) buffer.copyPieces += sign;
  };
  auto [slot, inserted] = buffer.pieces.try_emplace(fragment.index, Piece{fragment.piece, kind});
  if (!inserted) {
    if (slot->second.kind != kind) {
      // Of two kinds of piece for an index, the one preferred stays.
      const PieceKind lost = std::min(slot->second.kind, kind);
      framingLog(lost == PieceKind::copy
                     ? QStringLiteral("[irc] fragment dropped: a late copy of a delivered piece")
                     : QStringLiteral("[irc] fragment dropped: a late piece of a set delivered without it"));
      if (kind == lost) return false;
    }
    // The old piece is uncharged before it is overwritten, so the counts of held, copy and Base64
    // bytes stay exact. A piece of the same kind simply replaces the earlier text.
    charge(slot->second, -1);
    slot->second = Piece{fragment.piece, kind};
  }
  charge(slot->second, +1);
  return true;
}

bool FramingReceiver::keepWithinMemoryBound(const SetKey& key) {
  bool kept = true;
  // This can drop the set just stored, even when it is the only one.
  while (pendingBytes_ > limits_.maxPendingBytes && !buffers_.empty()) {
    const auto oldest = oldestBuffer();
    if (oldest->first == key) kept = false;
    framingLog(QStringLiteral("[irc] fragment set dropped: pending sets over %1 bytes").arg(limits_.maxPendingBytes));
    eraseBuffer(oldest);
  }
  return kept;
}

void FramingReceiver::handleIncomingFragment(const QString& sender, const QString& target,
                                             const IncomingFragment& fragment) {
  const QDateTime now = Clock::current().now();
  forgetExpired(now);
  // The piece count is part of the key, so fragments with another count under the same id build a
  // separate set.
  const SetKey key{bufferKey(sender, target, fragment.id), fragment.total};
  auto it = buffers_.find(key);
  if (it == buffers_.end()) {
    makeRoomForBuffer();
    Buffer fresh{.sender = sender,
                 .createdAt = now,
                 .sequence = nextSequence_++,
                 .cost = kSetOverheadBytes + key.first.size() * qsizetype(sizeof(QChar))};
    pendingBytes_ += fresh.cost;
    it = buffers_.emplace(key, std::move(fresh)).first;
  }
  Buffer& buffer = it->second;
  // This is computed before the piece is stored. A brand-new set has 0 pieces and 0 held, so it
  // takes the branch below and gets its first expiry timer.
  const bool nothingFresh = buffer.heldPieces == static_cast<qsizetype>(buffer.pieces.size());
  PieceKind kind = PieceKind::fresh;
  // The copy check comes first. A piece is treated as late only while the set has nothing fresh.
  if (repeatsADeliveredPiece(key.first, fragment)) {
    kind = PieceKind::copy;
  } else if (nothingFresh && owedByADeliveredSet(key.first, fragment)) {
    // Pieces of the next answer come after those of the last one: before
    // any of them, this is likelier the last one's own, come late.
    kind = PieceKind::late;
  }
  // Assigning a new expiry handle replaces the previous one, so the lifetime is counted again from
  // now.
  if (nothingFresh) {
    // Nothing new in the set yet: it begins with this piece.
    buffer.createdAt = now;
    buffer.sequence = nextSequence_++;
    startExpiryTimer(key, buffer);
  }
  if (!storePiece(buffer, fragment, kind)) return;
  if (buffer.base64Bytes > limits_.maxSetBase64Bytes) {
    framingLog(QStringLiteral("[irc] fragment set dropped: over %1 bytes of Base64").arg(limits_.maxSetBase64Bytes));
    eraseBuffer(it);
    return;
  }
  if (!keepWithinMemoryBound(key)) return;
  // Indices are map keys and so distinct: the set is complete once it holds as many of them as its
  // key's count.
  if (static_cast<qint64>(buffer.pieces.size()) != key.second) return;
  // A fresh piece that replaces the last held one in a complete set brings heldPieces to 0, so the
  // set completes at once, before the wait ends.
  if (buffer.heldPieces == 0) {
    completeBuffer(it);
  } else if (!buffer.holdTimer) {
    buffer.holdTimer = Clock::current().startTimer(kHeldPieceWait, [this, key] { completeHeldSet(key); });
  }
}

void FramingReceiver::completeHeldSet(SetKey key) {
  const auto it = buffers_.find(key);
  if (it != buffers_.end()) completeBuffer(it);
}

void FramingReceiver::completeBuffer(Buffers::iterator it) {
  // Extracting removes the set from `buffers_` before `deliver_` runs. Its timers are destroyed
  // together with the node when this returns.
  auto node = buffers_.extract(it);
  Buffer& buffer = node.mapped();
  pendingBytes_ -= buffer.cost;
  QString joined;
  joined.reserve(buffer.base64Bytes);
  std::vector<quint64> pieceDigests;
  pieceDigests.reserve(buffer.pieces.size());
  for (const auto& [index, piece] : buffer.pieces) {
    joined.append(piece.text);
    pieceDigests.push_back(pieceDigest(piece.text));
  }
  // When every piece is a copy, the set is made only of late copies and is dropped unless
  // delivered again as a whole.
  const bool onlyCopies = buffer.copyPieces == static_cast<qsizetype>(buffer.pieces.size());
  std::vector<qint64> heldIndices;
  for (const auto& [index, piece] : buffer.pieces) {
    if (piece.held()) heldIndices.push_back(index);
  }
  buffer.pieces.clear();
  // The same text under the same key is a copy; another text is another
  // answer, whatever its id.
  Delivered set{.key = node.key().first,
                .digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256),
                .pieceDigests = std::move(pieceDigests),
                .total = node.key().second,
                .owedIndices = std::move(heldIndices)};
  // The duplicate test on the whole text comes before the only-copies test, so each case logs its
  // own reason.
  if (wasDelivered(set.key, set.digest)) {
    framingLog(QStringLiteral("[irc] fragment set dropped: a copy of one delivered"));
    return;
  }
  if (onlyCopies) {
    framingLog(QStringLiteral("[irc] fragment dropped: a late copy of a delivered piece"));
    return;
  }
  const std::optional<QString> text = decodeFragmentText(joined);
  if (!text) {
    framingLog(QStringLiteral("[irc] fragment set dropped: not Base64 of UTF-8 text"));
    return;
  }
  if (buffer.heldPieces > 0) {
    // The wait ended with no fresh piece in place of a held one: the held
    // piece may be this answer's own, or a stray's spliced into it.
    framingLog(
        QStringLiteral("[irc] fragment set delivered with %1 of %2 pieces repeating a delivered set's, "
                       "no fresh one within %3 s")
            .arg(buffer.heldPieces)
            .arg(node.key().second)
            .arg(kHeldPieceWait.count()));
  }
  const QString sender = buffer.sender;
  remember(std::move(set));
  deliver_(sender, *text);
}

void FramingReceiver::remember(Delivered set) {
  // A zero set limit turns off the memory of delivered sets entirely.
  if (limits_.maxRememberedSets == 0) return;
  // A set with more pieces than all that may be remembered keeps only its digest.
  if (set.pieceDigests.size() > limits_.maxRememberedPieces) {
    set.pieceDigests.clear();
    set.owedIndices.clear();
  }
  // Eviction stops when the deque is empty. A set over the piece limit already had its digests
  // cleared above, so it always fits.
  while (!deliveredOrder_.empty() && (deliveredOrder_.size() >= limits_.maxRememberedSets ||
                                      rememberedPieces_ + set.pieceDigests.size() > limits_.maxRememberedPieces)) {
    forgetOldestDelivered();
  }
  set.at = Clock::current().now();
  rememberedPieces_ += set.pieceDigests.size();
  deliveredOrder_.push_back(std::move(set));
  // Pushing at the back of a deque keeps earlier elements in place, so the stored pointers stay
  // valid.
  deliveredByKey_.emplace(deliveredOrder_.back().key, &deliveredOrder_.back());
}

void FramingReceiver::handlePlainMessage(const QString& sender, const QString& target, const QString& text) {
  // Lines are measured in UTF-8 bytes against the long-line threshold.
  const qsizetype bytes = text.toUtf8().size();
  const bool isLong = bytes >= irc_framing::kLongPlainLineBytes;
  // A pending run from another sender or target is delivered first, so runs are never mixed.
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
  // A short line closes a run after being joined to it: long, long, short gives one message.
  // Reaching the byte cap also closes it.
  if (!isLong || pending_->bytes >= kMaxPendingPlainBytes) {
    deliverPending();
    return;
  }
  restartFlushTimer();
}

void FramingReceiver::restartFlushTimer() {
  // Assigning a new handle replaces the earlier timer's handle, so each line pushes the flush back
  // by the delay.
  flushTimer_ = Clock::current().startTimer(kPlainFlushDelay, [this] { deliverPending(); });
}

void FramingReceiver::deliverPending() {
  flushTimer_.reset();
  if (!pending_) return;
  PendingPlain finished = std::move(*pending_);
  pending_.reset();
  deliver_(finished.sender, finished.text);
}

void FramingReceiver::dropIncompleteSets() {
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    const auto next = std::next(it);
    // Sets waiting out kHeldPieceWait are spared, because their hold timer can still complete
    // them.
    if (!it->second.holdTimer) dropSet(it, QStringLiteral("incomplete at disconnect"));
    it = next;
  }
}

void FramingReceiver::discardAll() {
  flushTimer_.reset();
  pending_.reset();
  while (!buffers_.empty()) {
    const auto it = buffers_.begin();
    // The first set is taken each time because dropSet erases it.
    dropSet(it, it->second.holdTimer ? QStringLiteral("waiting for a fresh piece at disconnect")
                                     : QStringLiteral("incomplete at disconnect"));
  }
  // pendingBytes_ is zeroed outright once every set has been dropped.
  pendingBytes_ = 0;
  deliveredByKey_.clear();
  deliveredOrder_.clear();
  rememberedPieces_ = 0;
}

}  // namespace quenvex::app
