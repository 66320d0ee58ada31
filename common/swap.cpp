#include "swap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "names.h"
#include "observer.h"
#include "os.h"

// Another run (one that shares no lock with this one, from a second
// machine) or a hand may have moved the files since the stage: the swap
// would then rename the wrong file into place, or delete the users under
// the name USERS.OLD. USERS.OLD may also be the users themselves under a
// second name (a link put back by hand).
static bool names_lead_to(const UserFiles& f) {
  return os::is_pinned(names::kUsers, f.read) &&
         os::is_pinned(names::kUsersNew, f.written) &&
         !os::is_pinned(names::kUsersOld, f.read) &&
         !os::is_pinned(names::kUsersOld, f.written);
}

Swapped swap_user_files(const UserFiles& files) {
  const bool checked = names_lead_to(files);
  const os::Handle pins[] = {files.read, files.written};
  if (checked && os::remove_unpinned(names::kUsersOld, pins, 2)) {
    put(msg::kKilling);
    if (Observer* heard = observer())
      heard->backup_deleted();
  }

  // Cut between the two renames, the swap would leave no USERS.ZEM: a
  // signal waits until the names are in place and durable.
  os::hold_signals();
  put(msg::kRenamingUsers);
  bool kept =
      checked && os::rename_pinned(names::kUsers, names::kUsersOld, files.read);
  if (!kept)
    put(msg::kCantDo);

  put(msg::kRenamingNew);
  bool placed = checked && os::rename_pinned(names::kUsersNew, names::kUsers,
                                             files.written);
  if (!placed)
    put(msg::kCantDo);

  // A power cut now must not bring back the names as they were.
  bool synced = os::sync_dir(names::kUsers);
  const int why = errno;
  put(msg::kAllDone);
  // A held signal ends the run only once its log is out whole, also where
  // standard output is a file; the one failure that the console's lines
  // leave unnamed is told beside them, after them.
  (void)std::fflush(stdout);
  if (placed && !synced)
    std::fprintf(stderr, msg::kUnsynced, std::strerror(why));
  os::release_signals();
  return {kept && placed, synced};
}
