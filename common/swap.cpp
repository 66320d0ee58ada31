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

// Where name leads now, in the words of standard error.
static const char* now_at(const char* name, const UserFiles& f) {
  if (os::is_pinned(name, f.read))
    return msg::kTheFileConverted;
  if (os::is_pinned(name, f.written))
    return msg::kTheFileWritten;
  return os::exists(name) ? msg::kAnotherFile : msg::kNoFile;
}

static void tell_where_names_lead(const UserFiles& f) {
  for (const char* name : {names::kUsers, names::kUsersOld, names::kUsersNew})
    std::fprintf(stderr, msg::kLeadsTo, name, now_at(name, f));
}

// Step 1: the older backup deleted, unless it is one of the user stage's
// files. False where it is: nothing is to change then.
static bool kill_older_backup(const UserFiles& files, bool checked,
                              os::Kept* kept) {
  const os::Handle pins[] = {files.read, files.written};
  if (checked && os::remove_unpinned(names::kUsersOld, pins, 2, kept)) {
    put(msg::kKilling);
    if (Observer* heard = observer())
      heard->backup_deleted();
  }
  return checked && !kept->pinned && kept->aside.empty();
}

// The rename that line announced failed.
static void cant_do(const char* line) {
  put(msg::kCantDo);
  if (Observer* heard = observer())
    heard->rename_failed(line);
}

Swapped swap_user_files(const UserFiles& files) {
  // From the first step to the closing line a signal waits: cut just
  // after the deletion, the run would leave no log of it, and cut between
  // the renames, no USERS.ZEM.
  os::hold_signals();
  os::Kept kept;
  const bool checked = kill_older_backup(files, names_lead_to(files), &kept);

  put(msg::kRenamingUsers);
  // What a rename moved is checked under its new name: another process may
  // have put a file under the old one between the check and the rename.
  bool moved_other = false;
  bool kept_old =
      checked && os::rename_pinned(names::kUsers, names::kUsersOld, files.read);
  if (!kept_old)
    cant_do(msg::kRenamingUsers);
  else if (!os::is_pinned(names::kUsersOld, files.read))
    moved_other = true;

  put(msg::kRenamingNew);
  bool placed = checked && os::rename_pinned(names::kUsersNew, names::kUsers,
                                             files.written);
  if (!placed)
    cant_do(msg::kRenamingNew);
  else if (!os::is_pinned(names::kUsers, files.written))
    moved_other = true;
  const bool in_place = kept_old && placed &&
                        os::is_pinned(names::kUsers, files.written) &&
                        os::is_pinned(names::kUsersOld, files.read);
  moved_other = moved_other || (kept_old && placed && !in_place);

  // A power cut now must not bring back the names as they were.
  bool synced = os::sync_dir(names::kUsers);
  const int why = errno;
  put(msg::kAllDone);
  // A held signal ends the run only once its log is out whole, also where
  // standard output is a file; what the console's lines leave unnamed is
  // told beside them, after them.
  os::tell_console_failure();
  if (!kept.aside.empty())
    std::fprintf(stderr, msg::kLeftAside, kept.aside.c_str());
  if (moved_other)
    tell_where_names_lead(files);
  if (placed && !synced)
    std::fprintf(stderr, msg::kUnsynced, std::strerror(why));
  os::release_signals();
  return {in_place, synced};
}
