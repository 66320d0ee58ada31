#include "users.h"

#include <cstdio>

#include "os.h"
#include "progress.h"
#include "stream.h"
#include "userfile.h"

// The old record as read and the current record being built, reused for
// every user.
static unsigned char olduser[kOldRecordSize];
static CurrentRecord udat;

namespace old_field {
constexpr std::size_t text_a = 0;
constexpr std::size_t text_b = 15;
constexpr std::size_t text_c = 57;
constexpr std::size_t slot_name(int j) { return 127 + 165 * j; }
constexpr std::size_t slot_text(int j, int k) { return 142 + 165 * j + 50 * k; }
}  // namespace old_field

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
static void put_trimmed(CurrentRecord& rec, std::size_t offset,
                        const unsigned char* src, std::size_t run) {
  rec.put(offset, src, run);
  rtrim(rec.bytes + offset);
}

bool convert_user(const unsigned char* old, CurrentRecord& rec) {
  rec.clear();
  put_trimmed(rec, field::text_a, old + old_field::text_a, run::text_a);
  put_trimmed(rec, field::text_b, old + old_field::text_b, run::text_b);
  if (rec.bytes[field::text_a] == 0 || rec.bytes[field::text_b] == 0)
    return false;
  rec.set_mark();
  os::Date d = os::today();
  rec.set_stamp(static_cast<std::int16_t>(d.year),
                static_cast<std::uint8_t>(d.day),
                static_cast<std::uint8_t>(d.month));
  put_trimmed(rec, field::text_c, old + old_field::text_c, run::text_c);
  for (int j = 0; j < kSlots; j++) {
    put_trimmed(rec, field::slot_name(j), old + old_field::slot_name(j),
                run::slot_name);
    for (int k = 0; k < kSlotTexts; k++)
      put_trimmed(rec, field::slot_text(j, k), old + old_field::slot_text(j, k),
                  run::slot_text);
  }
  return true;
}

static UserStage give_up(OutStream& out, const char* message) {
  std::fputs(message, stdout);
  remove_users_new(out);
  return UserStage::failed;
}

static const char kCantRead[] = "\nCan't read USERS.ZEM!!\n\n";
static const char kCantWrite[] = "\nCan't write USERS.NEW!!\n\n";
static const char kTooMany[] = "\nUSERS.ZEM holds more than 32767 users!!\n\n";

UserStage convert_users() {
  progress_start("Converting old style USERS.ZEM:  ");
  InStream in;
  if (!in.open("USERS.ZEM")) {
    std::fputs("\nCan't open USERS.ZEM!!\n\n", stdout);
    return UserStage::ended;
  }
  // Refused before USERS.NEW exists, so that nothing changes.
  UserRead count = count_users(in, kOldRecordSize);
  if (count != UserRead::got) {
    std::fputs(count == UserRead::too_many ? kTooMany : kCantRead, stdout);
    return UserStage::failed;
  }
  OutStream out;
  if (!out.open("USERS.NEW")) {
    std::fputs("\nCan't open USERS.NEW!!\n\n", stdout);
    return UserStage::ended;
  }

  long n = 0;
  for (long i = 0;; i++) {
    UserRead r = read_user(in, i, kOldRecordSize, olduser);
    if (r == UserRead::end)
      break;
    if (r != UserRead::got)
      return give_up(out, r == UserRead::too_many ? kTooMany : kCantRead);
    if (!convert_user(olduser, udat))
      continue;
    if (!udat.write(out, static_cast<std::int16_t>(n)))
      return give_up(out, kCantWrite);
    progress_step(++n);
  }

  if (!in.close())
    return give_up(out, kCantRead);
  if (!out.finish())
    return give_up(out, kCantWrite);
  progress_end(n, " Users Converted.\n\n");
  return UserStage::converted;
}
