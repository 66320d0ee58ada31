/*
 * Pins the trimming of texts and the conversion of a 787-byte old user record into a 2048-byte
 * current one. The conversion tests lay out an old record by offset and pass it to convert(),
 * which holds the date fixed and hands back the whole result with the kept flag, so that a byte
 * out of place can be seen.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "os.h"
#include "scratch.h"
#include "seam.h"
#include "users.h"

namespace {

using Bytes = std::string;

struct TrimCase {
  Bytes in, out;
};

TEST(Rtrim, CutsTheSixWhiteSpaceBytesAtTheEndOnly) {
  const TrimCase cases[] = {
      {"abc \t\n\v\f\r", "abc"},
      {"  lead", "  lead"},
      {"in ner  ", "in ner"},
      {"x  \xff", "x  \xff"},
      {"x\xa0", "x\xa0"},
      {" \t \r\n", ""},
      {"", ""},
      {"x\x08", "x\x08"},
  };
  for (const auto& c : cases) {
    unsigned char buf[32] = {};
    std::memcpy(buf, c.in.data(), c.in.size());
    rtrim(buf);
    Bytes got(reinterpret_cast<char*>(buf), sizeof buf);
    // All 32 bytes are compared, so every byte cut must have become zero, not just the first:
    // "abc" has to be followed by 29 zeros.
    EXPECT_EQ(got, c.out + Bytes(32 - c.out.size(), '\0')) << visible(c.in);
  }
}

os::Date fixed_day() { return {2026, 12, 22}; }

struct Converted {
  bool kept;
  Bytes rec;
};

Converted convert(const Bytes& old) {
  EXPECT_EQ(old.size(), 787u);
  CurrentRecord rec;
  os::set_clock_hook(fixed_day);
  bool kept =
      convert_user(reinterpret_cast<const unsigned char*>(old.data()), rec);
  os::set_clock_hook(nullptr);
  return {kept, Bytes(reinterpret_cast<char*>(rec.bytes), kRecordSize)};
}

// Fills a field of the old record with a distinct letter pattern, every
// byte non-zero and no white space at its end.
void fill(Bytes& rec, std::size_t at, std::size_t len, char first) {
  for (std::size_t i = 0; i < len; i++)
    rec[at + i] = static_cast<char>(first + i % 20);
}

// An old record with every field full to its end and distinct.
Bytes full_old_record() {
  Bytes old(787, '\0');
  fill(old, 0, 15, 'a');   // text_a
  fill(old, 15, 40, 'A');  // text_b
  old[55] = '\x77';
  old[56] = '\x88';
  fill(old, 57, 70, '0');  // text_c
  // Each group is a 15-byte text and three of 50 bytes, 165 in all; the fourth ends at 127 + 4 *
  // 165 = 787, the record's end.
  for (int j = 0; j < 4; j++) {
    fill(old, 127 + 165 * j, 15, static_cast<char>('!' + j));
    for (int k = 0; k < 3; k++)
      fill(old, 142 + 165 * j + 50 * k, 50, static_cast<char>('F' + 3 * j + k));
  }
  return old;
}

TEST(ConvertUser, PlacesEveryFieldAndLeavesTheRestZero) {
  Bytes old = full_old_record();
  Bytes want(2048, '\0');
  want.replace(0, 40, old, 15, 40);
  want.replace(41, 15, old, 0, 15);
  want.replace(72, 62, old, 57, 62);  // text_c keeps 62 bytes, 134 stays 0
  // A group grows from 165 to 196 bytes: its first text keeps 10 of 15 bytes, and its 50-byte
  // texts start 61 apart, with 11 zeros between them.
  for (int j = 0; j < 4; j++) {
    want.replace(135 + 196 * j, 10, old, 127 + 165 * j, 10);
    for (int k = 0; k < 3; k++)
      want.replace(146 + 196 * j + 61 * k, 50, old, 142 + 165 * j + 50 * k, 50);
  }
  // The fixed day: 2026 is 0x07ea, stored low byte first, then day 22 (0x16) and month 12 (0x0c).
  want.replace(917, 4, "\xea\x07\x16\x0c", 4);
  want[925] = '?';

  Converted c = convert(old);
  EXPECT_TRUE(c.kept);
  EXPECT_EQ(visible(c.rec), visible(want));

  old[55] = 0;
  old[56] = ' ';
  EXPECT_EQ(convert(old).rec, c.rec) << "bytes 55-56 are not carried over";
}

TEST(ConvertUser, TrimsEachTextAndStopsAtItsZeroByte) {
  Bytes old(787, '\0');
  old.replace(0, 6, "  ab  ");
  old.replace(15, 4, "x\0yz", 4);
  // The 0xff at index 65 would stop a trim of the whole field, so the blanks go only if a trim
  // follows the cut to 62 bytes.
  old.replace(57, 70, Bytes(60, 'c') + "     \xff    ");
  old.replace(127, 15, "name          \t");
  Converted c = convert(old);
  ASSERT_TRUE(c.kept);
  EXPECT_EQ(c.rec.substr(41, 16), Bytes("  ab") + Bytes(12, '\0'));
  EXPECT_EQ(c.rec.substr(0, 41), Bytes("x") + Bytes(40, '\0'));
  // Only the first 62 bytes fit: 60 c's and two blanks, which trim away.
  EXPECT_EQ(c.rec.substr(72, 63), Bytes(60, 'c') + Bytes(3, '\0'));
  EXPECT_EQ(c.rec.substr(135, 11), Bytes("name") + Bytes(7, '\0'));
}

TEST(ConvertUser, DropsUsersWithoutBothFirstTexts) {
  const struct {
    const char* what;
    Bytes a, b;
  } cases[] = {
      {"text_a empty", "", "name"},
      {"text_b empty", "name", ""},
      {"text_a of blanks", "    ", "name"},
      {"text_b of white space", "name", " \t\r\n\v\f "},
      {"text_a first byte zero", Bytes("\0abc", 4), "name"},
  };
  for (const auto& c : cases) {
    Bytes old = full_old_record();
    // Padded back to 15 and 40 bytes so that the later fields keep their offsets.
    old.replace(0, 15, c.a + Bytes(15 - c.a.size(), '\0'));
    old.replace(15, 40, c.b + Bytes(40 - c.b.size(), '\0'));
    EXPECT_FALSE(convert(old).kept) << c.what;
  }
}

}  // namespace
