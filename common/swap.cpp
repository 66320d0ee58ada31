#include "swap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os.h"

// USERS.OLD may be the users themselves under a second name (a link put
// back by hand): then it is kept, and the renames fail on it.
static bool older_backup() {
  return !os::same_file("USERS.OLD", "USERS.ZEM") &&
         !os::same_file("USERS.OLD", "USERS.NEW");
}

Swapped swap_user_files() {
  if (older_backup() && os::remove("USERS.OLD"))
    std::fputs("Killing older USERS.OLD...\n", stdout);

  // Cut between the two renames, the swap would leave no USERS.ZEM: a
  // signal waits until the names are in place and durable.
  os::hold_signals();
  std::fputs("Renaming USERS.ZEM to USERS.OLD...", stdout);
  bool kept = os::rename_noreplace("USERS.ZEM", "USERS.OLD");
  if (!kept)
    std::fputs("Can't do!", stdout);

  std::fputs("\nRenaming USERS.NEW to USERS.ZEM...", stdout);
  bool placed = os::rename_noreplace("USERS.NEW", "USERS.ZEM");
  if (!placed)
    std::fputs("Can't do!", stdout);

  // A power cut now must not bring back the names as they were.
  bool synced = os::sync_dir("USERS.ZEM");
  const int why = errno;
  std::fputs("\n\nAll Done!  Enjoy ZEM v1.81wb!\n\n", stdout);
  // A held signal ends the run only once its log is out whole, also where
  // standard output is a file; the one failure that the console's lines
  // leave unnamed is told beside them, after them.
  (void)std::fflush(stdout);
  if (placed && !synced)
    std::fprintf(stderr,
                 "USERS.ZEM is in place, but the directory could not be "
                 "synced (%s): keep USERS.OLD until `zemdump --verify` "
                 "passes after a restart\n",
                 std::strerror(why));
  os::release_signals();
  return {kept && placed, synced};
}
