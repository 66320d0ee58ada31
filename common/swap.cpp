#include "swap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os.h"

// Another run (one that shares no lock with this one, from a second
// machine) or a hand may have moved the files since the stage: the swap
// would then rename the wrong file into place, or delete the users under
// the name USERS.OLD. USERS.OLD may also be the users themselves under a
// second name (a link put back by hand).
static bool names_lead_to(const UserFiles& f) {
  return os::is_pinned("USERS.ZEM", f.read) &&
         os::is_pinned("USERS.NEW", f.written) &&
         !os::is_pinned("USERS.OLD", f.read) &&
         !os::is_pinned("USERS.OLD", f.written);
}

Swapped swap_user_files(const UserFiles& files) {
  const bool checked = names_lead_to(files);
  const os::Handle pins[] = {files.read, files.written};
  if (checked && os::remove_unpinned("USERS.OLD", pins, 2))
    std::fputs("Killing older USERS.OLD...\n", stdout);

  // Cut between the two renames, the swap would leave no USERS.ZEM: a
  // signal waits until the names are in place and durable.
  os::hold_signals();
  std::fputs("Renaming USERS.ZEM to USERS.OLD...", stdout);
  bool kept =
      checked && os::rename_pinned("USERS.ZEM", "USERS.OLD", files.read);
  if (!kept)
    std::fputs("Can't do!", stdout);

  std::fputs("\nRenaming USERS.NEW to USERS.ZEM...", stdout);
  bool placed =
      checked && os::rename_pinned("USERS.NEW", "USERS.ZEM", files.written);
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
