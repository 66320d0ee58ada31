// The current user record: 2048 bytes, the record of USERS.ZEM in ZEM
// 1.81wb (layout::kCurrent). Texts are zero-terminated bytes in runs of
// fixed length; the year of the stamp is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout.h"
#include "os.h"

class OutStream;

constexpr std::size_t kRecordSize = layout::kCurrent.size;

// The bytes of a text of run bytes before its first zero byte, or run.
std::size_t text_length(const unsigned char* text, std::size_t run);

// White space, as a text is trimmed: tab, LF, VT, FF, CR and blank; no
// other byte, none of 0x80-0xFF.
constexpr bool is_white(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

// The date of conversion that a current user record holds, as set_stamp
// wrote it.
os::Date stamp_of(const unsigned char* record);

struct CurrentRecord {
  unsigned char bytes[kRecordSize];

  // Sets all 2048 bytes to zero.
  void clear();
  // Writes exactly run bytes at offset: src up to its first zero byte, at
  // most run of them, then zero bytes. Gives the bytes of src written.
  std::size_t put(std::size_t offset, const unsigned char* src,
                  std::size_t run);
  // Writes the year (low byte first), the day and the month.
  void set_stamp(std::int16_t year, std::uint8_t day, std::uint8_t month);
  // Writes "?" at the mark.
  void set_mark();
  // Takes a previous user record of 1024 bytes, which may already stand in
  // the first half: its bytes, zero bytes behind them, and the mark.
  void widen(const unsigned char* previous);
  // Writes the record as record r of out. False on a failed positioning or
  // write.
  bool write(OutStream& out, std::int16_t r) const;
};
