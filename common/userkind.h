// Telling from its bytes which version's layout a user file is in.
#pragma once

#include <cstdint>

#include "layout.h"

class InStream;

// How the records of a user file fit the 1.81wb layout.
enum class CurrentFit {
  failed,   // the length or a read failed
  none,     // not a positive multiple of 2048 bytes of at most 32767
            // records, or a record without the mark
  marked,   // every 2048-byte record holds the mark
  written,  // and zero bytes in its second half: what the upgrade programs
            // write, so that upgrading it again would garble the users
};

// Reads in from its start to tell how it fits.
CurrentFit current_fit(InStream& in);

// The layout that len bytes of whole records fit: 1.80wb for a multiple of
// 1024, else 1.0x for a multiple of 787; nullptr when none fits or len is 0.
const layout::Layout* layout_by_length(std::int64_t len);

// The layout a user file of len bytes is in: 1.81wb when its records
// all hold the mark, else 1.80wb for a multiple of 1024 bytes, else 1.0x
// for a multiple of 787; nullptr when none fits, len is 0, or a read
// failed.
const layout::Layout* guess_layout(InStream& in, std::int64_t len);
