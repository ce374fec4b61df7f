#pragma once
// The receive side of the chat framing for one connection: fragment sets are
// put back together (in any order of arrival), and the plain long lines a
// peer splits an answer into are joined when they follow one another within
// 120 ms. Finished texts go to the `deliver` callback.
//
// A set delivered is remembered for 120 s by its key, a digest of its text
// and a digest of each piece, and a copy in that time (the same key and the
// same text) is dropped: a peer that sends a message twice shows it once.
// Another text under the same id is another answer (a peer's clock may
// repeat an id) and is shown. A piece that would begin a set and repeats the
// piece of its index of a set delivered under that key in that time is a
// late stray copy and is dropped: kept, it would take its index's place in
// the next answer under that id and splice the old answer's end into it.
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
  // Drops every set, the memory of delivered ones and the pending plain
  // message, delivering nothing.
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
  struct Buffer {
    qint64 total = 0;
    QDateTime createdAt;
    // Creation order: sets made in one clock tick still have an oldest.
    quint64 sequence = 0;
    std::map<qint64, QString> pieces;
    qsizetype base64Bytes = 0;
    qsizetype cost = 0;
  };
  struct PendingPlain {
    QString sender;
    QString target;
    QString text;
    qsizetype bytes = 0;
  };
  // A delivered set: its key, the digest of its joined Base64 and of each
  // of its pieces in index order.
  struct Delivered {
    QString key;
    QByteArray digest;
    std::vector<quint64> pieceDigests;
    QDateTime at;
  };
  using Buffers = std::map<QString, Buffer>;

  void forgetExpired(const QDateTime& now);
  void makeRoomForBuffer();
  Buffers::iterator oldestBuffer();
  void eraseBuffer(Buffers::iterator it);
  void storePiece(Buffer& buffer, const IncomingFragment& fragment);
  // Drops the oldest sets until the pending memory is within its bound;
  // false when the set of `key` went too.
  bool keepWithinMemoryBound(const QString& key);
  void completeBuffer(const QString& key, const QString& sender);
  bool wasDelivered(const QString& key, const QByteArray& digest) const;
  bool repeatsADeliveredPiece(const QString& key, const IncomingFragment& fragment) const;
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
