#include "users.h"

#include "names.h"
#include "oldtocur.h"
#include "os.h"

using layout::kCurrent;
using layout::kOld;

// The old record as read and the current record being built, reused for
// every user.
static unsigned char olduser[kOld.size];
static CurrentRecord udat;

static bool white(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

void rtrim(unsigned char* text) {
  std::size_t n = 0;
  while (text[n] != 0)
    n++;
  while (n > 0 && white(text[n - 1]))
    text[--n] = 0;
}

// Each text is trimmed before the next is put, so rtrim sees only its own.
static void put_trimmed(CurrentRecord& rec, std::size_t at, std::size_t run,
                        const unsigned char* src) {
  rec.put(at, src, run);
  rtrim(rec.bytes + at);
}

static void put_trimmed(CurrentRecord& rec, const layout::Text& to,
                        const unsigned char* src) {
  put_trimmed(rec, to.at, to.run, src);
}

bool convert_user(const unsigned char* old, CurrentRecord& rec) {
  rec.clear();
  put_trimmed(rec, kCurrent.text_a, old + kOld.text_a.at);
  put_trimmed(rec, kCurrent.text_b, old + kOld.text_b.at);
  if (rec.bytes[kCurrent.text_a.at] == 0 || rec.bytes[kCurrent.text_b.at] == 0)
    return false;
  rec.set_mark();
  os::Date d = os::today();
  rec.set_stamp(static_cast<std::int16_t>(d.year),
                static_cast<std::uint8_t>(d.day),
                static_cast<std::uint8_t>(d.month));
  put_trimmed(rec, kCurrent.text_c, old + kOld.text_c.at);
  for (int j = 0; j < layout::kSlots; j++) {
    put_trimmed(rec, kCurrent.slot_name_at(j), kCurrent.slot_name.run,
                old + kOld.slot_name_at(j));
    for (int k = 0; k < layout::kSlotTexts; k++)
      put_trimmed(rec, kCurrent.slot_text_at(j, k), kCurrent.slot_text.run,
                  old + kOld.slot_text_at(j, k));
  }
  return true;
}

const UserConversion kOldUsers = {
    kOld.size, olduser, &udat, convert_user, msg::kOldUsersStart,
    true,   // the start line comes first
    false,  // the counter shows the users written
    kBang,
};
