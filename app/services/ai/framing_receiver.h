#pragma once
// The receive side of the chat framing for one connection: fragment sets are
// put back together (in any order of arrival), and the plain long lines a
// peer splits an answer into are joined when they follow one another within
// 120 ms. Finished texts go to the `deliver` callback.
//
// A set is kept by its key (sender, target, id) and its piece count: a
// fragment of another count under the same id belongs to another set and
// leaves this one alone.
//
// A set delivered is remembered for 120 s by its key, a digest of its text
// and a digest of each piece, and a copy in that time (the same key and the
// same text) is dropped: a peer that sends a message twice shows it once.
// Another text under the same id is another answer (a peer's clock may
// repeat an id) and is shown. A piece that repeats the piece of its index of
// a set of its count delivered under that key in that time may be a late
// stray copy, or the same piece of a new answer (two answers often open
// alike): it is held aside for its index, and a fresh piece for that index
// takes its place. A set complete with a held piece waits `kHeldPieceWait`
// for a fresh one, then completes with what it holds, saying so in the log
// (the held piece may be a stray's in place of the answer's own, which came
// later than the wait); one that holds nothing but copies is late copies
// only, and is dropped.
//
// A set delivered with held pieces still owes its own pieces of those
// indices, which may come after it was shown. Such a piece, for the 120 s
// the set is remembered, is held too when it comes before any fresh piece of
// a set of its key and count (a peer sends one answer after another): so it
// completes a later answer under the id only in place of that answer's own
// piece, and then only after the wait and with the line in the log. Of the
// pieces for one index a fresh one wins over such a late one, and that over
// a copy.
//
// A set left incomplete for `kFragmentSetLifetime` is dropped at that time,
// with a line in the log; so is every set still incomplete when the chat
// ends. A set that holds only held pieces counts as begun with its latest
// one, so strays make no answer that lands in their set older than it is; a
// set waiting for a fresh piece is not dropped for its age.
//
// Bounds, so a peer cannot grow our memory without end (FramingLimits): at
// most `maxSets` sets at once (the oldest goes), at most `maxSetBase64Bytes`
// of Base64 in a set (the set goes), at most `maxPendingBytes` held for all
// unfinished sets together, their pieces and bookkeeping counted (the oldest
// sets go first), and at most `maxRememberedSets` delivered sets and
// `maxRememberedPieces` of their pieces remembered (the oldest set goes).
// A pending plain message is delivered once it holds kMaxPendingPlainBytes.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "services/ai/irc_framing.h"
#include "services/clock.h"

namespace quenvex::app {

struct FramingLimits {
  std::size_t maxSets = 32;
  // An answer of 8 MiB of Base64 is some 6 MiB of text.
  qsizetype maxSetBase64Bytes = 8 * 1024 * 1024;
  // Room for two answers of the largest size at once.
  qsizetype maxPendingBytes = 40 * 1024 * 1024;
  std::size_t maxRememberedSets = 4096;
  // A digest of 8 bytes each: 8 MiB, some sixty answers of the largest size.
  std::size_t maxRememberedPieces = 1024 * 1024;
};

class FramingReceiver {
 public:
  using Deliver = std::function<void(const QString& sender, const QString& text)>;

  static constexpr std::chrono::milliseconds kPlainFlushDelay{120};
  static constexpr std::chrono::seconds kFragmentSetLifetime{120};
  static constexpr std::chrono::seconds kDeliveredSetMemory{120};
  // Pieces of one answer come back to back; a stray may come at any time.
  static constexpr std::chrono::seconds kHeldPieceWait{2};
  static constexpr qsizetype kMaxPendingPlainBytes = 1024 * 1024;
  // What holding a piece and a set costs beside their characters, as
  // measured with this allocator: a map node, and for a piece that is not
  // empty its string's header and rounding. So a flood of empty pieces
  // counts against the bound as well as a flood of long ones.
  static constexpr qsizetype kPieceNodeBytes = 80;
  static constexpr qsizetype kStringHeaderBytes = 48;
  static constexpr qsizetype kSetOverheadBytes = 256;

  explicit FramingReceiver(Deliver deliver, FramingLimits limits = FramingLimits())
      : deliver_(std::move(deliver)), limits_(limits) {}

  // One accepted PRIVMSG of the channel.
  void handlePrivmsg(const QString& sender, const QString& target, const QString& text);
  void handleIncomingFragment(const QString& sender, const QString& target, const IncomingFragment& fragment);
  void handlePlainMessage(const QString& sender, const QString& target, const QString& text);
  // The connection is gone: drops the sets that cannot complete now, each
  // with its line in the log. A set complete and waiting for a fresh piece
  // still completes when its wait ends.
  void dropIncompleteSets();
  // Drops every set (each with its line in the log), the memory of
  // delivered ones and the pending plain message, delivering nothing.
  void discardAll();

  const FramingLimits& limits() const { return limits_; }
  std::size_t fragmentBufferCount() const { return buffers_.size(); }
  // The memory held for unfinished sets, as counted against the bound.
  qsizetype pendingBytes() const { return pendingBytes_; }
  std::size_t pendingPieceCount() const;
  std::size_t rememberedSetCount() const { return deliveredOrder_.size(); }
  std::size_t rememberedPieceCount() const { return rememberedPieces_; }
  bool hasPendingPlain() const { return pending_.has_value(); }

 private:
  // In the order a slot prefers them.
  enum class PieceKind : quint8 {
    // Repeats the piece of its index of a set delivered under its key.
    copy,
    // May be the own piece, come late, of a set delivered without it.
    late,
    fresh,
  };
  struct Piece {
    QString text;
    PieceKind kind = PieceKind::fresh;
    bool held() const { return kind != PieceKind::fresh; }
  };
  struct Buffer {
    QString sender;
    QDateTime createdAt;
    // Creation order: sets made in one clock tick still have an oldest.
    quint64 sequence = 0;
    std::map<qint64, Piece> pieces;
    qsizetype heldPieces = 0;
    qsizetype copyPieces = 0;
    qsizetype base64Bytes = 0;
    qsizetype cost = 0;
    // Runs while the set is complete with a held piece.
    std::unique_ptr<TimerHandle> holdTimer;
    // Ends the set's lifetime, counted from `createdAt`.
    std::unique_ptr<TimerHandle> expiryTimer;
  };
  struct PendingPlain {
    QString sender;
    QString target;
    QString text;
    qsizetype bytes = 0;
  };
  // A delivered set: its key, the digest of its joined Base64 and of each
  // of its pieces in index order, its piece count, and the indices where it
  // went with a held piece, whose own piece has not come (ascending; no more
  // of them than of piece digests).
  struct Delivered {
    QString key;
    QByteArray digest;
    std::vector<quint64> pieceDigests;
    qint64 total = 0;
    std::vector<qint64> owedIndices;
    QDateTime at;
  };
  // Key and piece count.
  using SetKey = std::pair<QString, qint64>;
  using Buffers = std::map<SetKey, Buffer>;

  void forgetExpired(const QDateTime& now);
  void startExpiryTimer(const SetKey& key, Buffer& buffer);
  void expireSet(const SetKey& key);
  void dropSet(Buffers::iterator it, const QString& why);
  void makeRoomForBuffer();
  Buffers::iterator oldestBuffer();
  void eraseBuffer(Buffers::iterator it);
  // False when the piece was dropped: a held one where a piece it gives way to is.
  bool storePiece(Buffer& buffer, const IncomingFragment& fragment, PieceKind kind);
  // Drops the oldest sets until the pending memory is within its bound;
  // false when the set of `key` went too.
  bool keepWithinMemoryBound(const SetKey& key);
  void completeBuffer(Buffers::iterator it);
  void completeHeldSet(SetKey key);
  bool wasDelivered(const QString& key, const QByteArray& digest) const;
  bool repeatsADeliveredPiece(const QString& key, const IncomingFragment& fragment) const;
  bool owedByADeliveredSet(const QString& key, const IncomingFragment& fragment) const;
  void remember(Delivered set);
  void forgetOldestDelivered();
  void deliverPending();
  void restartFlushTimer();

  Deliver deliver_;
  FramingLimits limits_;
  Buffers buffers_;
  qsizetype pendingBytes_ = 0;
  quint64 nextSequence_ = 0;
  // Sets delivered, oldest first, and the same by key for look-up (a deque
  // keeps its elements in place as its ends change).
  std::deque<Delivered> deliveredOrder_;
  std::multimap<QString, const Delivered*> deliveredByKey_;
  std::size_t rememberedPieces_ = 0;
  std::optional<PendingPlain> pending_;
  std::unique_ptr<TimerHandle> flushTimer_;
};

}  // namespace quenvex::app
