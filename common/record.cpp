/*
 * Builds user records in memory and writes each at its index in the output. An older record fills
 * the first half of the buffer, the rest is zeroed and the mark set. The conversion table points
 * at one shared static record, so a widened record must be written before the next replaces it.
 */
#include "record.h"

#include <cstring>

#include "names.h"
#include "stream.h"
#include "upgraders.h"
#include "userstage.h"

std::size_t text_length(const unsigned char* text, std::size_t run) {
  const void* zero = std::memchr(text, 0, run);
  return zero != nullptr ? static_cast<std::size_t>(
                               static_cast<const unsigned char*>(zero) - text)
                         : run;
}

// The day is stored ahead of the month, hence the swapped last indices; year bytes CE 07 give
// 0x07CE, 1998.
os::Date stamp_of(const unsigned char* record) {
  return {record[layout::kStampDate] | record[layout::kStampDate + 1] << 8,
          record[layout::kStampDate + 3], record[layout::kStampDate + 2]};
}

void CurrentRecord::clear() { std::memset(bytes, 0, kRecordSize); }

std::size_t CurrentRecord::put(std::size_t offset, const unsigned char* src,
                               std::size_t run) {
  // With a run of 4 holding "AB", a zero and "C", n is 2: "AB" and two zeros are stored, and "C"
  // stays out.
  const std::size_t n = text_length(src, run);
  std::memcpy(bytes + offset, src, n);
  std::memset(bytes + offset + n, 0, run - n);
  return n;
}

void CurrentRecord::set_stamp(std::int16_t year, std::uint8_t day,
                              std::uint8_t month) {
  std::uint16_t y = static_cast<std::uint16_t>(year);
  bytes[layout::kStampDate] = static_cast<unsigned char>(y & 0xff);
  bytes[layout::kStampDate + 1] = static_cast<unsigned char>(y >> 8);
  bytes[layout::kStampDate + 2] = day;
  bytes[layout::kStampDate + 3] = month;
}

void CurrentRecord::set_mark() { bytes[layout::kMark] = layout::kMarkValue; }

void CurrentRecord::widen(const unsigned char* previous) {
  constexpr std::size_t half = layout::kPrevious.size;
  // A record already standing in bytes needs no copy, and memcpy must not get overlapping ranges.
  if (previous != bytes)
    std::memcpy(bytes, previous, half);
  std::memset(bytes + half, 0, kRecordSize - half);
  set_mark();
}

// The record read in place: each previous record is widened where it lies.
static CurrentRecord widened;

// Every previous user record is kept, widened in place.
static bool widen(const unsigned char* previous, CurrentRecord& rec) {
  rec.widen(previous);
  return true;
}

const UserConversion kPreviousUsers = {
    layout::kPrevious.size,
    widened.bytes,
    &widened,
    widen,
    msg::kPreviousUsersStart,
    false,  // the start line comes once both files are open
    true,   // the counter shows the index of the record just written
    kPrvtocur.bang,
};

bool CurrentRecord::write(OutStream& out, std::int16_t r) const {
  // r must not be negative, or the cast yields a huge offset; r = 3 gives 6144.
  std::uint32_t at = static_cast<std::uint32_t>(r) * kRecordSize;
  return out.seek(at) && out.write(bytes, kRecordSize);
}
