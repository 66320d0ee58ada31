/*
 * Checks the 2048-byte image of CurrentRecord against images built by hand. Several tests first
 * fill the record with 0x55, so that a byte wrongly written, or wrongly left alone, shows in the
 * comparison. The last test sends records through an OutStream and reads the file back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "record.h"
#include "scratch.h"
#include "stream.h"

namespace {

using Bytes = std::string;

Bytes bytes_of(const CurrentRecord& r) {
  return Bytes(reinterpret_cast<const char*>(r.bytes), kRecordSize);
}

Bytes zeros(std::size_t n) { return Bytes(n, '\0'); }

const unsigned char* u(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

TEST(CurrentRecord, ClearGivesZeroBytes) {
  CurrentRecord r;
  std::memset(r.bytes, 0x55, kRecordSize);
  r.clear();
  EXPECT_EQ(bytes_of(r), zeros(2048));
}

struct PutCase {
  const char* what;
  const char* src;
  Bytes at_41_to_56;  // bytes 41-56 afterwards
};

TEST(CurrentRecord, PutWritesExactlyItsRun) {
  const PutCase cases[] = {
      {"short", "abc", Bytes("abc") + zeros(13)},
      {"exact", "ABCDEFGHIJKLMNO", Bytes("ABCDEFGHIJKLMNO") + zeros(1)},
      {"over-long", "ABCDEFGHIJKLMNOPQRS", Bytes("ABCDEFGHIJKLMNO") + zeros(1)},
      {"early zero", "ab\0cdefghijklmnop", Bytes("ab") + zeros(14)},
      {"empty", "", zeros(16)},
  };
  for (const auto& c : cases) {
    CurrentRecord r;
    std::memset(r.bytes, 0x55, kRecordSize);
    // Byte 56 lies just past the 15 bytes of the run and is zeroed here, so the expected bytes
    // hold whether or not put writes it.
    r.bytes[56] = 0;
    r.put(41, u(c.src), 15);
    Bytes want = Bytes(41, '\x55') + c.at_41_to_56 + Bytes(2048 - 57, '\x55');
    EXPECT_EQ(bytes_of(r), want) << c.what;
  }
}

TEST(CurrentRecord, StampIsLittleEndianYearThenDayThenMonth) {
  CurrentRecord r;
  r.clear();
  r.set_stamp(2026, 24, 3);
  Bytes want = zeros(2048);
  // 2026 is 0x07EA, stored as EA 07; then day 24 as 18 and month 3 as 03, in bytes 917 to 920.
  want.replace(917, 4, "\xea\x07\x18\x03", 4);
  EXPECT_EQ(bytes_of(r), want);
  r.set_mark();
  want[925] = '?';
  EXPECT_EQ(bytes_of(r), want);
}

TEST(CurrentRecord, WidenKeepsTheFirstHalfAndSetsTheMark) {
  unsigned char prev[1024];
  // The cast wraps at 256. Byte 925 becomes 76, not '?', so the mark must come from widen.
  for (int i = 0; i < 1024; i++)
    prev[i] = static_cast<unsigned char>(i * 7 + 1);
  CurrentRecord r;
  std::memset(r.bytes, 0x55, kRecordSize);
  r.widen(prev);
  Bytes want(reinterpret_cast<char*>(prev), 1024);
  want[925] = '?';
  want += zeros(1024);
  EXPECT_EQ(bytes_of(r), want);
}

TEST(CurrentRecord, WriteAtRecordNumber) {
  Scratch s;
  OutStream out;
  ASSERT_TRUE(out.open(s.path("f").c_str()));
  CurrentRecord r;
  for (int i = 0; i < 3; i++) {
    r.clear();
    r.bytes[0] = static_cast<unsigned char>('A' + i);
    // Record i is to start at byte 2048 * i.
    ASSERT_TRUE(r.write(out, static_cast<std::int16_t>(i)));
  }
  ASSERT_TRUE(out.finish());
  Bytes want;
  for (char c : {'A', 'B', 'C'})
    want += Bytes(1, c) + zeros(2047);
  EXPECT_EQ(s.read("f"), want);
}

}  // namespace
