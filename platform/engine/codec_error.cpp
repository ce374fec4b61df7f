#include "engine/codec_error.h"

namespace quenvex::engine {
namespace {

const char* describe(CodecErrorKind kind) {
  switch (kind) {
    case CodecErrorKind::Truncated: return "truncated message";
    case CodecErrorKind::UnknownType: return "unknown type byte";
    case CodecErrorKind::SizePastEnd: return "size past the end";
    case CodecErrorKind::TrailingBytes: return "trailing bytes";
    case CodecErrorKind::TooDeep: return "nesting too deep";
    case CodecErrorKind::InvalidUtf8: return "string not UTF-8";
    case CodecErrorKind::DuplicateKey: return "duplicate map key";
    case CodecErrorKind::NonCanonical: return "non-canonical encoding";
    case CodecErrorKind::BadEnvelope: return "malformed envelope";
  }
  return "unknown fault";
}

}  // namespace

std::string CodecError::text() const {
  return std::string("codec error: ") + describe(kind) + " at byte " + std::to_string(offset);
}

}  // namespace quenvex::engine
