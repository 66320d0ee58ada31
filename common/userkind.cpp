/*
 * Tells a user file's layout by the marks in its records first, and by divisibility of its length
 * where those do not fit. A failed read yields no layout rather than a guess from the length.
 */
#include "userkind.h"

#include <cstdint>
#include <initializer_list>

#include "stream.h"
#include "userstage.h"

using layout::kCurrent;

CurrentFit current_fit(InStream& in) {
  std::int64_t len;
  const auto size = static_cast<std::int64_t>(kCurrent.size);
  // Reading is bounded by the record limit: a longer file is no user file
  // the programs wrote.
  if (!in.length(&len) || !in.seek(0))
    return CurrentFit::failed;
  if (len <= 0 || len % size != 0 || len / size > kMostUsers)
    return CurrentFit::none;
  bool zero_halves = true;
  unsigned char rec[kCurrent.size];
  for (std::int64_t r = 0; r < len / size; r++) {
    std::size_t got;
    if (!in.read(rec, kCurrent.size, &got) || got != kCurrent.size)
      return CurrentFit::failed;
    if (rec[layout::kMark] != layout::kMarkValue)
      return CurrentFit::none;
    // After the first nonzero byte this scan is skipped, but the remaining records are still read
    // for their marks.
    for (std::size_t i = layout::kPrevious.size; zero_halves && i < size; i++)
      zero_halves = rec[i] == 0;
  }
  return zero_halves ? CurrentFit::written : CurrentFit::marked;
}

const layout::Layout* guess_layout(InStream& in, std::int64_t len) {
  if (len <= 0)
    return nullptr;
  CurrentFit fit = current_fit(in);
  if (fit == CurrentFit::failed)
    return nullptr;
  return fit == CurrentFit::none ? layout_by_length(len) : &kCurrent;
}

const layout::Layout* layout_by_length(std::int64_t len) {
  // The order settles a tie: 805888 bytes are 787 records of 1024 or 1024 of 787, and the first
  // layout wins.
  for (const layout::Layout* l : {&layout::kPrevious, &layout::kOld})
    if (len > 0 && len % static_cast<std::int64_t>(l->size) == 0)
      return l;
  return nullptr;
}
