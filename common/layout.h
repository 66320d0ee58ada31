// The user record layouts of the three ZEM versions, the one place where
// their sizes and offsets are written down. The programs build and read
// records through these names; zemdump shows and checks files with them.
#pragma once

#include <cstddef>

namespace layout {

constexpr int kSlots = 4;      // slots in every layout
constexpr int kSlotTexts = 3;  // slot_text fields in every slot

// A text field: its offset, the bytes the programs write there (run), and
// the bytes the text may fill with the zero byte that ends it (room). A
// field that needs no ending zero byte has run == room.
struct Text {
  std::size_t at;
  std::size_t run;
  std::size_t room;
  const char* name;  // as the stages, zemdump and its proof name it
};

struct Layout {
  const char* name;  // the version, as zemdump names it
  std::size_t size;  // bytes per record
  Text text_a;
  Text text_b;
  Text text_c;
  Text slot_name;              // of slot 0
  Text slot_text;              // slot_text 0 of slot 0
  std::size_t slot_step;       // from one slot to the next
  std::size_t slot_text_step;  // from one slot_text to the next
  bool stamped;                // holds stamp_date and mark

  constexpr std::size_t slot_name_at(int j) const {
    return slot_name.at + slot_step * static_cast<std::size_t>(j);
  }
  constexpr std::size_t slot_text_at(int j, int k) const {
    return slot_text.at + slot_step * static_cast<std::size_t>(j) +
           slot_text_step * static_cast<std::size_t>(k);
  }
};

// Where the stamped layouts keep the date of conversion (year, little-
// endian, then day and month) and the mark, "?" in every converted record.
constexpr std::size_t kStampDate = 917;
constexpr std::size_t kMark = 925;
inline constexpr char kStampDateName[] = "stamp_date";
inline constexpr char kMarkName[] = "mark";
constexpr unsigned char kMarkValue = '?';

// ZEM 1.0x: every field filled to its end needs no zero byte.
inline constexpr Layout kOld = {
    "1.0x",
    787,
    {0, 15, 15, "text_a"},
    {15, 40, 40, "text_b"},
    {57, 70, 70, "text_c"},
    {127, 15, 15, "slot_name"},
    {142, 50, 50, "slot_text"},
    165,  // slot_step
    50,   // slot_text_step
    false,
};

// The texts of the stamped layouts end at a zero byte within their room.
// text_c and slot_name are written shorter than their room allows, so
// that the byte before the next field stays zero as well.
inline constexpr Layout kStampedFields = {
    "",
    0,
    {41, 15, 16, "text_a"},
    {0, 40, 41, "text_b"},
    {72, 62, 63, "text_c"},
    {135, 10, 11, "slot_name"},
    {146, 50, 51, "slot_text"},
    196,  // slot_step
    61,   // slot_text_step
    true,
};

constexpr Layout stamped(const char* name, std::size_t size) {
  Layout l = kStampedFields;
  l.name = name;
  l.size = size;
  return l;
}

// ZEM 1.80wb, and ZEM 1.81wb, whose first half has the 1.80wb layout and
// whose second half the upgrade programs leave zero.
inline constexpr Layout kPrevious = stamped("1.80wb", 1024);
inline constexpr Layout kCurrent = stamped("1.81wb", 2048);

inline constexpr const Layout* kAll[] = {&kOld, &kPrevious, &kCurrent};

}  // namespace layout
