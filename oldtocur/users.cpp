#include "users.h"

#include <cstring>

#include "names.h"
#include "observer.h"
#include "oldtocur.h"
#include "os.h"

using layout::kCurrent;
using layout::kOld;

// The old record as read and the current record being built, reused for
// every user.
static unsigned char olduser[kOld.size];
static CurrentRecord udat;

// The length of the n bytes at text once trailing white space is cut.
static std::size_t trimmed(const unsigned char* text, std::size_t n) {
  while (n > 0 && is_white(text[n - 1]))
    n--;
  return n;
}

void rtrim(unsigned char* text) {
  const std::size_t n = std::strlen(reinterpret_cast<char*>(text));
  const std::size_t kept = trimmed(text, n);
  std::memset(text + kept, 0, n - kept);
}

// The length of the old text of from_run bytes at src, as its trimmed
// copy would have it whole: up to its zero byte, trailing white space cut.
static long old_length(const unsigned char* src, std::size_t from_run) {
  return static_cast<long>(trimmed(src, text_length(src, from_run)));
}

// Each text is trimmed as it is put, within its own field. A text longer than
// its new room is cut, and an observer told so. Only a field wider than its new
// room, filled to that room with no zero byte, can lose anything: the others
// are copied whole.
static void put_trimmed(CurrentRecord& rec, std::size_t at, std::size_t run,
                        const unsigned char* src, std::size_t from_run,
                        const char* field, int slot) {
  const std::size_t put = rec.put(at, src, run);
  const std::size_t n = trimmed(rec.bytes + at, put);
  std::memset(rec.bytes + at + n, 0, put - n);
  Observer* heard = observer();
  if (heard != nullptr && run < from_run &&
      std::memchr(src, 0, run) == nullptr) {
    const long kept = static_cast<long>(n);
    const long length = old_length(src, from_run);
    if (length > kept)
      heard->text_cut(field, slot, length, kept);
  }
}

static void put_trimmed(CurrentRecord& rec, const layout::Text& to,
                        const unsigned char* src, const layout::Text& from,
                        const char* field) {
  put_trimmed(rec, to.at, to.run, src, from.run, field, -1);
}

bool convert_user(const unsigned char* old, CurrentRecord& rec) {
  rec.clear();
  put_trimmed(rec, kCurrent.text_a, old + kOld.text_a.at, kOld.text_a,
              kCurrent.text_a.name);
  put_trimmed(rec, kCurrent.text_b, old + kOld.text_b.at, kOld.text_b,
              kCurrent.text_b.name);
  if (rec.bytes[kCurrent.text_a.at] == 0 || rec.bytes[kCurrent.text_b.at] == 0)
    return false;
  rec.set_mark();
  os::Date d = os::today();
  rec.set_stamp(static_cast<std::int16_t>(d.year),
                static_cast<std::uint8_t>(d.day),
                static_cast<std::uint8_t>(d.month));
  put_trimmed(rec, kCurrent.text_c, old + kOld.text_c.at, kOld.text_c,
              kCurrent.text_c.name);
  for (int j = 0; j < layout::kSlots; j++) {
    put_trimmed(rec, kCurrent.slot_name_at(j), kCurrent.slot_name.run,
                old + kOld.slot_name_at(j), kOld.slot_name.run,
                kCurrent.slot_name.name, j);
    for (int k = 0; k < layout::kSlotTexts; k++)
      put_trimmed(rec, kCurrent.slot_text_at(j, k), kCurrent.slot_text.run,
                  old + kOld.slot_text_at(j, k), kOld.slot_text.run,
                  kCurrent.slot_text.name, j);
  }
  return true;
}

const UserConversion kOldUsers = {
    kOld.size, olduser, &udat, convert_user, msg::kOldUsersStart,
    true,   // the start line comes first
    false,  // the counter shows the users written
    kBang,
};

const Conversion kOldConversion = {&kOld, "conversion", true, convert_user};
