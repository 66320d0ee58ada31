// The current user record: 2048 bytes, the record of USERS.ZEM in ZEM
// 1.81wb. Texts are zero-terminated bytes in runs of fixed length; the
// year of the stamp is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

class OutStream;

constexpr std::size_t kRecordSize = 2048;
constexpr std::size_t kPreviousRecordSize = 1024;  // the 1.80wb record

namespace field {
constexpr std::size_t text_b = 0;
constexpr std::size_t text_a = 41;
constexpr std::size_t text_c = 72;
constexpr std::size_t slot_name(int j) { return 135 + 196 * j; }
constexpr std::size_t slot_text(int j, int k) { return 146 + 196 * j + 61 * k; }
constexpr std::size_t stamp_date = 917;
constexpr std::size_t mark = 925;
}  // namespace field

// Runs written for each text; the byte after each run is never written.
namespace run {
constexpr std::size_t text_b = 40;
constexpr std::size_t text_a = 15;
constexpr std::size_t text_c = 62;
constexpr std::size_t slot_name = 10;
constexpr std::size_t slot_text = 50;
}  // namespace run

constexpr int kSlots = 4;
constexpr int kSlotTexts = 3;

struct CurrentRecord {
  unsigned char bytes[kRecordSize];

  // Sets all 2048 bytes to zero.
  void clear();
  // Writes exactly run bytes at offset: src up to its first zero byte, at
  // most run of them, then zero bytes.
  void put(std::size_t offset, const unsigned char* src, std::size_t run);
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
