// PRVTOCUR: widens the 1024-byte user records of a ZEM 1.80wb installation
// in the current directory to the 2048-byte records of version 1.81wb.
#include <cstdio>

#include "banner.h"
#include "os.h"
#include "progress.h"
#include "record.h"
#include "stream.h"
#include "swap.h"
#include "userfile.h"

static const char kCantRead[] = "\nCan't read USERS.ZEM!\n\n";
static const char kCantWrite[] = "\nCan't write USERS.NEW!\n\n";
static const char kTooMany[] = "\nUSERS.ZEM holds more than 32767 users!\n\n";

static int give_up(OutStream& out, const char* message) {
  std::fputs(message, stdout);
  remove_users_new(out);
  return 1;
}

int main() {
  os::init_process();
  print_banner("PRVTOCUR - Converts ZEM v1.80wb to v1.81wb");

  InStream in;
  if (!in.open("USERS.ZEM")) {
    std::fputs("\nCan't open USERS.ZEM!\n\n", stdout);
    return 1;
  }
  // Refused before USERS.NEW exists, so that nothing changes.
  UserRead count = count_users(in, kPreviousRecordSize);
  if (count != UserRead::got) {
    std::fputs(count == UserRead::too_many ? kTooMany : kCantRead, stdout);
    return 1;
  }
  OutStream out;
  if (!out.open("USERS.NEW")) {
    std::fputs("\nCan't open USERS.NEW!\n\n", stdout);
    return 1;
  }

  progress_start("\nConverting USERS.ZEM: ");
  CurrentRecord rec;
  long i = 0;
  for (;; i++) {
    UserRead r = read_user(in, i, kPreviousRecordSize, rec.bytes);
    if (r == UserRead::end)
      break;
    if (r != UserRead::got)
      return give_up(out, r == UserRead::too_many ? kTooMany : kCantRead);
    rec.widen(rec.bytes);
    if (!rec.write(out, static_cast<std::int16_t>(i)))
      return give_up(out, kCantWrite);
    // Shows the index of the record just written, one less than the count.
    progress_step(i);
  }
  if (!in.close())
    return give_up(out, kCantRead);
  if (!out.finish())
    return give_up(out, kCantWrite);
  progress_end(i, " Users Converted.\n\n");

  // A failed rename is shown as "Can't do!" and leaves the status 0; a
  // swap that may not survive a power cut is reported through it.
  return swap_user_files().synced ? 0 : 1;
}
