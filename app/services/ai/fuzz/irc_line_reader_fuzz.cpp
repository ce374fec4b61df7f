// The IRC line reader on arbitrary bytes in arbitrary chunks. Promises: every
// line ended by CR LF comes out, in order, as exactly its own bytes decoded
// from UTF-8, unless it was over-long (at least kMaxLineBytes) and counted as
// dropped; the unfinished rest never holds more than kMaxLineBytes.
//
// Input: records. A length byte L > 0 and L bytes make one chunk; L = 0 and
// a byte R make a chunk of R * 128 copies of the byte after (so short inputs
// still reach the over-long path).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "services/ai/irc_line_reader.h"

using quenvex::app::IrcLineReader;

namespace {

std::vector<std::string> chunksOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = data[at++];
    if (length == 0) {
      if (at + 2 > size) break;
      chunks.emplace_back(std::size_t{data[at]} * 128, static_cast<char>(data[at + 1]));
      at += 2;
      continue;
    }
    const std::size_t take = std::min(length, size - at);
    chunks.emplace_back(reinterpret_cast<const char*>(data + at), take);
    at += take;
  }
  return chunks;
}

// The lines that CR LF ends in `stream`, and the unfinished rest.
std::vector<std::string> completeLines(const std::string& stream, std::string& rest) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(stream.substr(start, end - start));
  }
  rest = stream.substr(start);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IrcLineReader reader;
  QStringList delivered;
  std::string stream;
  for (const std::string& chunk : chunksOf(data, size)) {
    stream += chunk;
    delivered += reader.feed(QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size())));
    FUZZ_CHECK(reader.pendingBytes() <= IrcLineReader::kMaxLineBytes);
  }

  std::string rest;
  const std::vector<std::string> expected = completeLines(stream, rest);
  // Delivered lines are the expected ones with only over-long ones left out.
  qsizetype next = 0;
  int skipped = 0;
  for (const std::string& line : expected) {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (next < delivered.size() && delivered.at(next) == text) {
      ++next;
      continue;
    }
    FUZZ_CHECK(static_cast<qsizetype>(line.size()) >= IrcLineReader::kMaxLineBytes);
    ++skipped;
  }
  FUZZ_CHECK(next == delivered.size());
  // The unfinished rest may already be counted as dropped, once.
  const int extra = reader.droppedLines() - skipped;
  FUZZ_CHECK(extra == 0 || (extra == 1 && static_cast<qsizetype>(rest.size()) >= IrcLineReader::kMaxLineBytes));
  return 0;
}
