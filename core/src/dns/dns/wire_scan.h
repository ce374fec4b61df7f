#pragma once
// A bounds-checked walk over a message's records before it is decoded.
// The codec reads an A or AAAA record's data by its type, not by its stated
// length: longer data is cut to an address and shorter data fails the whole
// message. It also keeps only the last TSIG record of the additional
// section and loses the memory of the others. Retyping such a record as
// NULL (opaque data) makes it carry nothing while the rest of the message
// still decodes.
#include "crypto/bytes.h"

namespace quenvex::dns {

inline constexpr std::uint16_t kTypeNull = 10;
inline constexpr std::uint16_t kTypeTsig = 250;

// Rewrites, in place, the type of every A record whose data is not 4 bytes,
// every AAAA record whose data is not 16 bytes and every TSIG record of the
// additional section after its first to NULL. Stops quietly where the
// message ends early; the decoder then reports it.
void retype_mishandled_records(Bytes& wire);

}  // namespace quenvex::dns
