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

// The length of the old text of from_run bytes at src, as its trimmed
// copy would have it whole.
static long old_length(const unsigned char* src, std::size_t from_run) {
  unsigned char text[kOld.size + 1];
  std::size_t n = 0;
  for (; n < from_run && src[n] != 0; n++)
    text[n] = src[n];
  text[n] = 0;
  rtrim(text);
  return static_cast<long>(std::strlen(reinterpret_cast<char*>(text)));
}

// Each text is trimmed before the next is put, so rtrim sees only its own.
// A text longer than its new room is cut, and an observer told so.
static void put_trimmed(CurrentRecord& rec, std::size_t at, std::size_t run,
                        const unsigned char* src, std::size_t from_run,
                        const char* field, int slot) {
  rec.put(at, src, run);
  rtrim(rec.bytes + at);
  if (Observer* heard = observer()) {
    const long kept = static_cast<long>(
        std::strlen(reinterpret_cast<const char*>(rec.bytes + at)));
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
              "text_a");
  put_trimmed(rec, kCurrent.text_b, old + kOld.text_b.at, kOld.text_b,
              "text_b");
  if (rec.bytes[kCurrent.text_a.at] == 0 || rec.bytes[kCurrent.text_b.at] == 0)
    return false;
  rec.set_mark();
  os::Date d = os::today();
  rec.set_stamp(static_cast<std::int16_t>(d.year),
                static_cast<std::uint8_t>(d.day),
                static_cast<std::uint8_t>(d.month));
  put_trimmed(rec, kCurrent.text_c, old + kOld.text_c.at, kOld.text_c,
              "text_c");
  for (int j = 0; j < layout::kSlots; j++) {
    put_trimmed(rec, kCurrent.slot_name_at(j), kCurrent.slot_name.run,
                old + kOld.slot_name_at(j), kOld.slot_name.run, "slot_name", j);
    for (int k = 0; k < layout::kSlotTexts; k++)
      put_trimmed(rec, kCurrent.slot_text_at(j, k), kCurrent.slot_text.run,
                  old + kOld.slot_text_at(j, k), kOld.slot_text.run,
                  "slot_text", j);
  }
  return true;
}

const UserConversion kOldUsers = {
    kOld.size, olduser, &udat, convert_user, msg::kOldUsersStart,
    true,   // the start line comes first
    false,  // the counter shows the users written
    kBang,
};
