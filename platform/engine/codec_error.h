#pragma once
// Why a message could not be decoded. Decoding is strict: anything but one
// complete, canonical message is refused with one of these, never read past.
#include <cstddef>
#include <string>

namespace quenvex::engine {

enum class CodecErrorKind {
  Truncated,         // the input ends inside a value
  UnknownType,       // a type byte this codec does not know
  SizePastEnd,       // a size or count that reaches past the input
  TrailingBytes,     // bytes after a complete message
  TooDeep,           // lists and maps nested deeper than kMaxNesting
  InvalidUtf8,       // a string that is not UTF-8
  DuplicateKey,      // a map with the same key twice
  NonCanonical,      // a longer size or integer form than needed, or non-zero padding
  BadEnvelope,       // a method call or reply whose parts have the wrong kinds
};

struct CodecError {
  CodecErrorKind kind;
  std::size_t offset;  // where in the message the fault was found

  // "codec error: <kind> at byte <offset>"
  std::string text() const;
  friend bool operator==(const CodecError&, const CodecError&) = default;
};

}  // namespace quenvex::engine
