#pragma once
// A bounds-checked walk over a message's records before it is decoded.
// The codec reads an A or AAAA record's data by its type, not by its stated
// length: longer data is cut to an address and shorter data fails the whole
// message. Retyping such a record as NULL (opaque data) makes it carry
// nothing while the rest of the message still decodes.
#include "crypto/bytes.h"

namespace quenvex::dns {

inline constexpr std::uint16_t kTypeNull = 10;

// Rewrites, in place, the type of every A record whose data is not 4 bytes
// and every AAAA record whose data is not 16 bytes to NULL. Stops quietly
// where the message ends early; the decoder then reports it.
void retype_misfit_address_records(Bytes& wire);

// The codec keeps one TSIG record of the additional section and loses the
// memory of any earlier one. Walking the records with the codec's own record
// reader (its idea of where a record starts can differ from the stated
// lengths), rewrites every TSIG record there after the first to NULL.
void retype_repeated_tsig_records(Bytes& wire);

}  // namespace quenvex::dns
