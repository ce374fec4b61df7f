// Reassembly of chat fragments from arbitrary PRIVMSG texts, whole or broken
// fragment sets, floods of small pieces, late stray copies of delivered
// pieces, time passing and resets, under small limits so that they bind.
// Promises: no crash; never more than `maxSets` sets held; the memory held
// for unfinished sets, pieces and their bookkeeping counted, never over
// `maxPendingBytes`, with no piece counted below what a map node with its
// string costs; a fragment set is delivered only when every index of it has
// arrived, as exactly the UTF-8 text that the Base64 of its latest pieces in
// index order encodes (an incomplete set, one whose pieces are not Base64 of
// UTF-8, or one over `maxSetBase64Bytes`, is never delivered); a set
// (sender, target, id) with the same text is delivered at most once in
// 120 s; a whole valid set within the limit sent at once is delivered, once,
// as the text it was cut from, unless the same text came under the same id
// within 120 s (a copy) or one of its pieces repeats the piece of its index
// of a set of its count delivered under that id within 120 s (it cannot be
// told from a late stray copy), even when its id was used for another text
// before and a late copy of a piece of that text came in between; a plain
// text is delivered as it came or joined with the plain texts that followed
// it from the same sender, in order, nothing lost or added.
//
// The fragment header is parsed here on its own, from the UTF-8 bytes, so a
// parse fault of the receiver shows as a broken promise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <random>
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
      latest_[currentKey_][current_->index] = current_->piece;
    } else if (!text.isEmpty()) {
      plain_.push_back({sender, target, text});
    }
    if (!current_ && text.isEmpty()) return;  // an IRC line never carries an empty text
    receiver_.handlePrivmsg(sender, target, text);
    current_.reset();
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

  // A piece of these payloads repeats the piece of its index of a set of its
  // count delivered under their id less than 120 s ago.
  bool repeatsADeliveredPiece(const QString& sender, const QStringList& payloads) const {
    for (const QString& payload : payloads) {
      const std::optional<Fragment> fragment = parseFragment(payload.toStdString());
      if (!fragment) continue;
      const auto sets = deliveredPieces_.find({sender, kChannel, fragment->id, fragment->total});
      if (sets == deliveredPieces_.end()) continue;
      for (const auto& [pieces, at] : sets->second) {
        if (!olderThanTheMemory(at) && pieces.at(fragment->index) == fragment->piece) return true;
      }
    }
    return false;
  }

  void advance(std::chrono::milliseconds by) { clock_.advance(by); }

  void discardAll() {
    receiver_.discardAll();
    plain_.clear();
    deliveredAt_.clear();
    deliveredPieces_.clear();
    FUZZ_CHECK(receiver_.fragmentBufferCount() == 0 && !receiver_.hasPendingPlain());
  }

  std::vector<QString> deliveredSets;

 private:
  using Key = std::tuple<QString, QString, std::string, std::uint64_t>;
  using SetId = std::tuple<QString, QString, std::string>;
  using SetText = std::pair<SetId, QString>;

  bool olderThanTheMemory(const QDateTime& at) const {
    return at.msecsTo(clock_.now()) > std::chrono::milliseconds(FramingReceiver::kDeliveredSetMemory).count();
  }

  void onDeliver(const QString& sender, const QString& text) {
    if (current_) {
      checkSetDelivery(sender, text);
    } else {
      checkPlainDelivery(sender, text);
    }
  }

  // Only the set the current fragment belongs to can complete now.
  void checkSetDelivery(const QString& sender, const QString& text) {
    FUZZ_CHECK(sender == std::get<0>(currentKey_));
    const auto& pieces = latest_[currentKey_];
    FUZZ_CHECK(pieces.size() == current_->total);
    std::string joined;
    std::uint64_t expectedIndex = 0;
    for (const auto& [index, piece] : pieces) {
      FUZZ_CHECK(index == expectedIndex++);
      joined += piece;
    }
    FUZZ_CHECK(static_cast<qsizetype>(joined.size()) <= limits().maxSetBase64Bytes);
    const std::optional<QString> decoded = decodeSet(joined);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == text);
    const SetText set{{std::get<0>(currentKey_), std::get<1>(currentKey_), std::get<2>(currentKey_)}, text};
    if (const auto earlier = deliveredAt_.find(set); earlier != deliveredAt_.end()) {
      FUZZ_CHECK(olderThanTheMemory(earlier->second));
    }
    deliveredAt_[set] = clock_.now();
    deliveredPieces_[currentKey_].push_back({pieces, clock_.now()});
    deliveredSets.push_back(text);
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
  std::map<Key, std::map<std::uint64_t, std::string>> latest_;
  std::deque<PlainLine> plain_;
  std::map<SetText, QDateTime> deliveredAt_;
  std::map<Key, std::vector<std::pair<std::map<std::uint64_t, std::string>, QDateTime>>> deliveredPieces_;
};

QString utf8Text(FuzzedDataProvider& input, std::size_t maxBytes) {
  return QString::fromStdString(input.ConsumeRandomLengthString(maxBytes));
}

QString pickSender(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? QStringLiteral("assistant") : QStringLiteral("someone");
}

QString pickTarget(FuzzedDataProvider& input) { return input.ConsumeBool() ? kChannel : QStringLiteral("#other"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Harness harness;
  int nextId = 0;
  // The id of the last set that went whole and left nothing behind: a later
  // set may come under it again, as from a clock that repeats an id.
  std::optional<QString> reusableId;
  // The payloads and text of that set, for a late copy of one of its pieces.
  QStringList lastWholePayloads;
  QString lastWholeText;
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
        const QString sender = QStringLiteral("cutter");
        const QString text = utf8Text(input, 4000);
        const bool reuse = reusableId && input.ConsumeBool();
        const QString id = reuse ? *reusableId : QStringLiteral("f%1").arg(nextId++);
        QStringList payloads = privmsgPayloadsForChannel(text, kChannel, id);
        // A short one-line text goes as it is (even one that looks like a
        // fragment); an empty one as " ". It goes from a sender of its own:
        // a text that looks like a fragment of a set still to come would
        // otherwise begin that set, and a later fragment with another total
        // replaces it with a set of its own, as it should.
        if (payloads.size() == 1 && (payloads.front() == text || !payloads.front().startsWith(QChar(irc_framing::kMarker)))) {
          harness.feed(QStringLiteral("short"), kChannel, payloads.front());
          break;
        }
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
        const bool copy = harness.deliveredRecently(sender, id, sent);
        const bool repeats = harness.repeatsADeliveredPiece(sender, payloads);
        for (const QString& payload : payloads) harness.feed(sender, kChannel, payload);
        const bool whole = fault == -1 && text.toUtf8().toBase64().size() <= harness.limits().maxSetBase64Bytes;
        if (whole && !copy && !repeats) {
          FUZZ_CHECK(harness.deliveredSets.size() == before + 1);
          FUZZ_CHECK(harness.deliveredSets.back() == sent);
        }
        if (whole && copy) FUZZ_CHECK(harness.deliveredSets.size() == before);
        if (fault == -1 && !whole) FUZZ_CHECK(harness.deliveredSets.size() == before);
        if (fault == 0) FUZZ_CHECK(harness.deliveredSets.size() == before);
        // A set dropped for a repeated piece may leave its other pieces waiting.
        const bool leftNothing = copy || harness.deliveredSets.size() == before + 1;
        if (whole && leftNothing) {
          reusableId = id;
          lastWholePayloads = payloads;
          lastWholeText = sent;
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
        const QString sender = QStringLiteral("cutter");
        // Once that set is forgotten, the copy begins a set of its own, and
        // an answer under its id may then take its piece, as it should.
        if (!harness.deliveredRecently(sender, *reusableId, lastWholeText)) reusableId.reset();
        const auto pick = static_cast<qsizetype>(input.ConsumeIntegralInRange<std::size_t>(0, lastWholePayloads.size() - 1));
        const std::size_t before = harness.deliveredSets.size();
        harness.feed(sender, kChannel, lastWholePayloads.at(pick));
        FUZZ_CHECK(harness.deliveredSets.size() == before || !reusableId);
        break;
      }
    }
  }
  return 0;
}
