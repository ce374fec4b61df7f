// Reassembly of chat fragments from arbitrary PRIVMSG texts, whole or broken
// fragment sets, floods of small pieces, late stray copies of delivered
// pieces (between sets and among the pieces of a set), time passing and
// resets, under small limits so that they bind.
// Promises: no crash; never more than `maxSets` sets held; the memory held
// for unfinished sets, pieces and their bookkeeping counted, never over
// `maxPendingBytes`, with no piece counted below what a map node with its
// string costs; a fragment set is delivered only when every index of it has
// arrived, as exactly the UTF-8 text that the Base64 of one piece of each
// index, arrived under its id and count since that set was last delivered,
// encodes, in index order (an incomplete set, one whose pieces are not
// Base64 of UTF-8, or one over `maxSetBase64Bytes`, is never delivered); a
// set (sender, target, id) with the same text is delivered at most once in
// 120 s; a whole valid set within the limit sent at once is delivered, once,
// as the text it was cut from, at the latest when the wait for fresh pieces
// (`kHeldPieceWait`) ends, unless the same text came under the same id
// within 120 s (a copy) or every one of its pieces repeats the piece of its
// index of a set of its count delivered under that id within 120 s (nothing
// in it tells it from late copies), even when its id was used for other
// texts before, of its count or another, and a late copy of a piece of the
// last of them came before, among or after its pieces (unless that copy and
// its own piece of that index both repeat delivered pieces, and differ: two
// answers under the id before it, neither can be preferred); a plain text is
// delivered as it came or joined with the plain texts that followed it from
// the same sender, in order, nothing lost or added.
//
// The fragment header is parsed here on its own, from the UTF-8 bytes, so a
// parse fault of the receiver shows as a broken promise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QStringDecoder>

#include "fuzz_check.h"
#include "services/ai/framing_receiver.h"
#include "services/ai/irc_framing.h"
#include "services/clock.h"
#include "services/dev_log.h"

using namespace quenvex::app;

namespace {

const QString kChannel = QStringLiteral("#ai");

FramingLimits smallLimits() {
  FramingLimits limits;
  limits.maxSetBase64Bytes = 1024;
  limits.maxPendingBytes = 8 * 1024;
  // Every delivered set and its pieces stay remembered, so a repeat is
  // always caught.
  limits.maxRememberedSets = std::numeric_limits<std::size_t>::max();
  limits.maxRememberedPieces = std::numeric_limits<std::size_t>::max();

  return limits;
}

// Holding a piece costs at least a map node with its key and string.
constexpr qsizetype kLeastPieceBytes = 64;

struct Fragment {
  std::string id;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string piece;
};

std::optional<std::uint64_t> decimal(const std::string& digits) {
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "\x1D" "qvfrag1:" id ":" index ":" total ":" piece, with index < total.
std::optional<Fragment> parseFragment(const std::string& text) {
  static const std::string head = "\x1dqvfrag1:";
  if (text.compare(0, head.size(), head) != 0) return std::nullopt;
  const std::size_t a = text.find(':', head.size());
  if (a == std::string::npos || a == head.size()) return std::nullopt;
  const std::size_t b = text.find(':', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const std::size_t c = text.find(':', b + 1);
  if (c == std::string::npos) return std::nullopt;
  const auto index = decimal(text.substr(a + 1, b - a - 1));
  const auto total = decimal(text.substr(b + 1, c - b - 1));
  if (!index || !total || *total < 1 || *index >= *total) return std::nullopt;
  return Fragment{text.substr(head.size(), a - head.size()), *index, *total, text.substr(c + 1)};
}

// Strict Base64 (padded, standard alphabet), then strict UTF-8.
std::optional<QString> decodeSet(const std::string& base64) {
  if (base64.size() % 4 != 0) return std::nullopt;
  const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                    QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(*bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

struct PlainLine {
  QString sender;
  QString target;
  QString text;
};

// (sender, target, id, piece count): the receiver keeps one set for each.
using Key = std::tuple<QString, QString, std::string, std::uint64_t>;
using Pieces = std::map<std::uint64_t, std::string>;

// Beyond this many ways to pick a piece for each index, a delivered set is
// not checked piece by piece. Its pieces count as unknown then, and when
// more than one way makes its text.
constexpr std::size_t kMostChoices = 512;

class Harness {
 public:
  Harness()
      : receiver_([this](const QString& sender, const QString& text) { onDeliver(sender, text); }, smallLimits()) {
    Clock::install(&clock_);
    setLogSink([](const LogRecord&) {});  // dropped sets are logged: keep the run's output short
  }
  ~Harness() { Clock::install(nullptr); }

  // One PRIVMSG text as it arrives.
  void feed(const QString& sender, const QString& target, const QString& text) {
    const std::string bytes = text.toStdString();
    current_ = parseFragment(bytes);
    if (current_) {
      currentKey_ = {sender, target, current_->id, current_->total};
      arrivals_[currentKey_][current_->index].insert(current_->piece);
    } else if (!text.isEmpty()) {
      plain_.push_back({sender, target, text});
    }
    if (!current_ && text.isEmpty()) return;  // an IRC line never carries an empty text
    feedingPlain_ = !current_;
    receiver_.handlePrivmsg(sender, target, text);
    current_.reset();
    feedingPlain_ = false;
    plainPending_ = receiver_.hasPendingPlain();
    const FramingLimits& limits = receiver_.limits();
    FUZZ_CHECK(receiver_.fragmentBufferCount() <= limits.maxSets);
    FUZZ_CHECK(receiver_.pendingBytes() <= limits.maxPendingBytes);
    FUZZ_CHECK(static_cast<qsizetype>(receiver_.pendingPieceCount()) * kLeastPieceBytes <= limits.maxPendingBytes);
  }

  const FramingLimits& limits() const { return receiver_.limits(); }

  // The same text came under this id less than 120 s ago: a copy.
  bool deliveredRecently(const QString& sender, const QString& id, const QString& text) const {
    const auto earlier = deliveredAt_.find({{sender, kChannel, id.toStdString()}, text});
    return earlier != deliveredAt_.end() && !olderThanTheMemory(earlier->second);
  }

  // This payload repeats the piece of its index of a set of its count
  // delivered under its id less than 120 s ago; with `orMay`, also when the
  // pieces of such a set are not known.
  bool repeatsADeliveredPiece(const QString& sender, const QString& payload, bool orMay) const {
    const std::optional<Fragment> fragment = parseFragment(payload.toStdString());
    if (!fragment) return false;
    const Key key{sender, kChannel, fragment->id, fragment->total};
    if (const auto unknown = unknownSince_.find(key); unknown != unknownSince_.end() && !olderThanTheMemory(unknown->second)) {
      if (orMay) return true;
    }
    const auto sets = deliveredPieces_.find(key);
    if (sets == deliveredPieces_.end()) return false;
    return std::any_of(sets->second.begin(), sets->second.end(), [&](const auto& set) {
      return !olderThanTheMemory(set.second) && set.first.at(fragment->index) == fragment->piece;
    });
  }

  void advance(std::chrono::milliseconds by) { clock_.advance(by); }

  void discardAll() {
    receiver_.discardAll();
    plain_.clear();
    plainPending_ = false;
    arrivals_.clear();
    deliveredAt_.clear();
    deliveredPieces_.clear();
    unknownSince_.clear();
    FUZZ_CHECK(receiver_.fragmentBufferCount() == 0 && !receiver_.hasPendingPlain());
  }

  // The sets delivered, each with the set it came from.
  std::vector<std::pair<Key, QString>> deliveredSets;

 private:
  using SetId = std::tuple<QString, QString, std::string>;
  using SetText = std::pair<SetId, QString>;

  bool olderThanTheMemory(const QDateTime& at) const {
    return at.msecsTo(clock_.now()) > std::chrono::milliseconds(FramingReceiver::kDeliveredSetMemory).count();
  }

  void onDeliver(const QString& sender, const QString& text) {
    if (current_) {
      checkSetDelivery(currentKey_, sender, text);
    } else if (feedingPlain_ || (plainPending_ && !receiver_.hasPendingPlain())) {
      // The flush lets go of the pending text before it delivers it, and
      // runs once: no plain text comes while the clock moves.
      plainPending_ = false;
      checkPlainDelivery(sender, text);
    } else {
      checkHeldSetDelivery(sender, text);
    }
  }

  // Every way to take one arrived piece of each index whose Base64 decodes
  // to `text`; nullopt when there are too many ways to try.
  std::optional<std::vector<Pieces>> piecesOf(const Key& key, const QString& text) const {
    const auto found = arrivals_.find(key);
    if (found == arrivals_.end() || found->second.size() != std::get<3>(key)) return std::vector<Pieces>{};
    std::size_t ways = 1;
    std::uint64_t expectedIndex = 0;
    for (const auto& [index, pieces] : found->second) {
      if (index != expectedIndex++) return std::vector<Pieces>{};
      ways *= pieces.size();
      if (ways > kMostChoices) return std::nullopt;
    }
    std::vector<Pieces> matches;
    Pieces chosen;
    const auto pick = [&](auto& self, auto index) -> void {
      if (index == found->second.end()) {
        std::string joined;
        for (const auto& [i, piece] : chosen) joined += piece;
        if (static_cast<qsizetype>(joined.size()) > limits().maxSetBase64Bytes) return;
        const std::optional<QString> decoded = decodeSet(joined);
        if (decoded && *decoded == text) matches.push_back(chosen);
        return;
      }
      for (const std::string& piece : index->second) {
        chosen[index->first] = piece;
        self(self, std::next(index));
      }
    };
    pick(pick, found->second.begin());
    return matches;
  }

  // Only the set the current fragment belongs to can complete now.
  void checkSetDelivery(const Key& key, const QString& sender, const QString& text) {
    FUZZ_CHECK(sender == std::get<0>(key));
    const std::optional<std::vector<Pieces>> ways = piecesOf(key, text);
    FUZZ_CHECK(!ways || !ways->empty());
    const SetText set{{std::get<0>(key), std::get<1>(key), std::get<2>(key)}, text};
    if (const auto earlier = deliveredAt_.find(set); earlier != deliveredAt_.end()) {
      FUZZ_CHECK(olderThanTheMemory(earlier->second));
    }
    deliveredAt_[set] = clock_.now();
    if (ways && ways->size() == 1) {
      deliveredPieces_[key].push_back({ways->front(), clock_.now()});
    } else {
      unknownSince_[key] = clock_.now();
    }
    arrivals_.erase(key);
    deliveredSets.push_back({key, text});
  }

  // A set that waited for fresh pieces: one of this sender's that the
  // arrived pieces can make, not delivered with this text lately if any is.
  void checkHeldSetDelivery(const QString& sender, const QString& text) {
    std::optional<Key> chosen;
    for (const auto& [key, pieces] : arrivals_) {
      if (std::get<0>(key) != sender) continue;
      const std::optional<std::vector<Pieces>> ways = piecesOf(key, text);
      if (ways && ways->empty()) continue;
      const auto earlier = deliveredAt_.find({{sender, std::get<1>(key), std::get<2>(key)}, text});
      const bool recent = earlier != deliveredAt_.end() && !olderThanTheMemory(earlier->second);
      if (!chosen || !recent) chosen = key;
      if (!recent) break;
    }
    FUZZ_CHECK(chosen.has_value());
    checkSetDelivery(*chosen, sender, text);
  }

  // The oldest undelivered plain texts, joined, from this one sender and target.
  void checkPlainDelivery(const QString& sender, const QString& text) {
    FUZZ_CHECK(!plain_.empty());
    const QString target = plain_.front().target;
    QString joined;
    while (joined.size() < text.size()) {
      FUZZ_CHECK(!plain_.empty());
      FUZZ_CHECK(plain_.front().sender == sender && plain_.front().target == target);
      joined += plain_.front().text;
      plain_.pop_front();
    }
    FUZZ_CHECK(joined == text);
  }

  ManualClock clock_;
  FramingReceiver receiver_;
  std::optional<Fragment> current_;
  Key currentKey_;
  bool feedingPlain_ = false;
  bool plainPending_ = false;
  // The pieces of each index arrived since the set was last delivered.
  std::map<Key, std::map<std::uint64_t, std::set<std::string>>> arrivals_;
  std::deque<PlainLine> plain_;
  std::map<SetText, QDateTime> deliveredAt_;
  std::map<Key, std::vector<std::pair<Pieces, QDateTime>>> deliveredPieces_;
  // Sets delivered whose pieces could not be told.
  std::map<Key, QDateTime> unknownSince_;
};

QString utf8Text(FuzzedDataProvider& input, std::size_t maxBytes) {
  return QString::fromStdString(input.ConsumeRandomLengthString(maxBytes));
}

QString pickSender(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? QStringLiteral("assistant") : QStringLiteral("someone");
}

QString pickTarget(FuzzedDataProvider& input) { return input.ConsumeBool() ? kChannel : QStringLiteral("#other"); }

std::size_t deliveriesOf(const Harness& harness, std::size_t since, const Key& key, const QString& text) {
  std::size_t count = 0;
  for (std::size_t i = since; i < harness.deliveredSets.size(); ++i) {
    if (harness.deliveredSets[i].first != key) continue;
    FUZZ_CHECK(harness.deliveredSets[i].second == text);
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Harness harness;
  int nextId = 0;
  // The id of the last set that went whole and left nothing behind but late
  // copies: a later set may come under it again, as from a clock that
  // repeats an id.
  std::optional<QString> reusableId;
  // The payloads of that set, for a late copy of one of its pieces.
  QStringList lastWholePayloads;
  const QString cutter = QStringLiteral("cutter");
  while (input.remaining_bytes() > 0) {
    const int op = input.ConsumeIntegralInRange(0, 6);
    switch (op) {
      case 0: {  // any text at all
        const QString sender = pickSender(input);
        const QString target = pickTarget(input);
        harness.feed(sender, target, utf8Text(input, 700));
        break;
      }
      case 1:    // a message cut as a sender would, every fragment sent, in some order
      case 2: {  // the same with one fragment missing, repeated or lying
        // Its own sender: no text of the other cases can have begun this set.
        const QString text = utf8Text(input, 4000);
        const bool reuse = reusableId && input.ConsumeBool();
        const QString id = reuse ? *reusableId : QStringLiteral("f%1").arg(nextId++);
        QStringList payloads = privmsgPayloadsForChannel(text, kChannel, id);
        // A short one-line text goes as it is (even one that looks like a
        // fragment); an empty one as " ". It goes from a sender of its own:
        // a text that looks like a fragment of a set still to come would
        // otherwise begin that set.
        if (payloads.size() == 1 && (payloads.front() == text || !payloads.front().startsWith(QChar(irc_framing::kMarker)))) {
          harness.feed(QStringLiteral("short"), kChannel, payloads.front());
          break;
        }
        const std::optional<Fragment> first = parseFragment(payloads.front().toStdString());
        const Key key{cutter, kChannel, id.toStdString(), first->total};
        std::mt19937 shuffle(input.ConsumeIntegral<std::uint32_t>());
        std::shuffle(payloads.begin(), payloads.end(), shuffle);
        const auto victim = static_cast<qsizetype>(input.ConsumeIntegralInRange<std::size_t>(0, payloads.size() - 1));
        const int fault = op == 2 ? input.ConsumeIntegralInRange(0, 3) : -1;
        if (fault == 0) payloads.removeAt(victim);                                      // missing
        if (fault == 1) payloads.append(payloads.at(victim));                           // repeated
        if (fault == 2) payloads[victim].replace(QStringLiteral(":0000"), QStringLiteral(":0009"));  // lying count or index
        if (fault == 3) payloads[victim].append(QStringLiteral("A"));                    // lying length
        const std::size_t before = harness.deliveredSets.size();
        const QString sent = QString::fromUtf8(text.toUtf8());
        const bool copy = harness.deliveredRecently(cutter, id, sent);
        const bool onlyRepeats = std::all_of(payloads.begin(), payloads.end(), [&](const QString& payload) {
          return harness.repeatsADeliveredPiece(cutter, payload, true);
        });
        // A late copy of a piece of the last whole set under this id, among
        // this set's pieces: one the receiver can tell from this set's own.
        QStringList sending = payloads;
        if (reuse && fault == -1 && !lastWholePayloads.isEmpty() && input.ConsumeBool()) {
          const QString stray = lastWholePayloads.at(
              static_cast<qsizetype>(input.ConsumeIntegralInRange<std::size_t>(0, lastWholePayloads.size() - 1)));
          const std::optional<Fragment> strayFragment = parseFragment(stray.toStdString());
          const auto own = std::find_if(payloads.begin(), payloads.end(), [&](const QString& payload) {
            const std::optional<Fragment> fragment = parseFragment(payload.toStdString());
            return fragment->total == strayFragment->total && fragment->index == strayFragment->index;
          });
          const bool told = own == payloads.end() || *own == stray || !harness.repeatsADeliveredPiece(cutter, *own, true);
          if (harness.repeatsADeliveredPiece(cutter, stray, false) && told) {
            sending.insert(static_cast<qsizetype>(input.ConsumeIntegralInRange<std::size_t>(0, sending.size())), stray);
          }
        }
        for (const QString& payload : sending) harness.feed(cutter, kChannel, payload);
        const bool whole = fault == -1 && text.toUtf8().toBase64().size() <= harness.limits().maxSetBase64Bytes;
        // A whole set is delivered, or dropped as a copy or as nothing new,
        // at the latest when the wait for fresh pieces ends.
        if (whole && deliveriesOf(harness, before, key, sent) == 0) harness.advance(FramingReceiver::kHeldPieceWait);
        if (whole && !copy && !onlyRepeats) FUZZ_CHECK(deliveriesOf(harness, before, key, sent) == 1);
        if (copy || fault == 0 || (fault == -1 && !whole)) FUZZ_CHECK(deliveriesOf(harness, before, key, sent) == 0);
        // So what it leaves behind is late copies at most.
        if (whole) {
          reusableId = id;
          lastWholePayloads = payloads;
        } else if (reuse) {
          reusableId.reset();  // what it left behind may still wait under this id
        }
        break;
      }
      case 3:
        harness.advance(std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 200'000)));
        break;
      case 4:
        harness.discardAll();
        break;
      case 5: {  // a flood of small pieces of one set, whose id may come again
        const QString id = QStringLiteral("flood%1").arg(input.ConsumeIntegralInRange(0, 3));
        const auto total = input.ConsumeIntegralInRange<std::uint32_t>(1, 1'000'000'000);
        const int count = input.ConsumeIntegralInRange(0, 200);
        const QString piece(input.ConsumeIntegralInRange(0, 2), u'A');
        const QString head = QChar(irc_framing::kMarker) + QLatin1String(irc_framing::kTag) + id;
        for (int i = 0; i < count; ++i) {
          harness.feed(QStringLiteral("flooder"), kChannel,
                       head + QStringLiteral(":%1:%2:").arg(static_cast<std::uint32_t>(i) % total).arg(total) + piece);
        }
        break;
      }
      case 6: {  // a late copy of a piece of the last whole set
        if (!reusableId || lastWholePayloads.isEmpty()) break;
        const QString stray = lastWholePayloads.at(
            static_cast<qsizetype>(input.ConsumeIntegralInRange<std::size_t>(0, lastWholePayloads.size() - 1)));
        // Once that set is forgotten, the copy is a piece like any other,
        // and an answer under its id may then take it, as it should.
        if (!harness.repeatsADeliveredPiece(cutter, stray, false)) reusableId.reset();
        const std::size_t before = harness.deliveredSets.size();
        harness.feed(cutter, kChannel, stray);
        FUZZ_CHECK(harness.deliveredSets.size() == before || !reusableId);
        break;
      }
    }
  }
  return 0;
}
