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
// nullptr where they do, else why not in standard error's words.
static const char* names_lead_to(const UserFiles& f) {
  if (os::is_pinned(names::kUsersOld, f.read) ||
      os::is_pinned(names::kUsersOld, f.written))
    return msg::kWhyOldIsUsers;
  if (!os::is_pinned(names::kUsers, f.read) ||
      !os::is_pinned(names::kUsersNew, f.written))
    return msg::kWhyUsersMoved;
  return nullptr;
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
    os::tell(name, now_at(name, f));
}

// What step 1 found, for the reasons of the renames after it.
struct Killed {
  bool checked = false;  // the names led to the stage's files, and the
                         // older backup, if any, was none of them
  bool refused = false;  // an older backup was there and is still
  os::Failure why;       // why it is, where refused
  os::Kept kept;
};

// Step 1: the older backup deleted, unless it is one of the user stage's
// files; checked false where it is: nothing is to change then.
static Killed kill_older_backup(const UserFiles& files, bool checked) {
  const os::Handle pins[] = {files.read, files.written};
  Killed k;
  if (checked && os::remove_unpinned(names::kUsersOld, pins, 2, &k.kept)) {
    put(msg::kKilling);
    if (Observer* heard = observer())
      heard->backup_deleted();
  } else if (checked) {
    k.why = os::last_failure();
    k.refused = !os::is_absence(k.why);
  }
  k.checked = checked && !k.kept.pinned && k.kept.aside.empty();
  return k;
}

// Why a rename of the swap was not made: what stopped the swap before it,
// or the rename's own failure, from to to.
static std::string why_not_renamed(const Killed& k, const char* unled,
                                   const char* to, const os::Failure& failed) {
  if (unled != nullptr)
    return unled;
  if (k.kept.pinned)
    return msg::kWhyOldIsUsers;
  if (!k.kept.aside.empty())
    return msg::kWhyOldAside;
  if (k.refused && std::strcmp(to, names::kUsersOld) == 0)
    return format_reason(msg::kWhyNotDeleted, to, os::reason(k.why).c_str(),
                         os::reason(failed).c_str());
  return format_reason(msg::kWhyNotRenamed, to, os::reason(failed).c_str());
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
  const char* unled = names_lead_to(files);
  const Killed killed = kill_older_backup(files, unled == nullptr);
  const bool checked = killed.checked;
  // Told after the closing line, so that the console's lines stay whole.
  std::string why_old, why_new;

  put(msg::kRenamingUsers);
  // What a rename moved is checked under its new name: another process may
  // have put a file under the old one between the check and the rename.
  bool moved_other = false;
  bool kept_old =
      checked && os::rename_pinned(names::kUsers, names::kUsersOld, files.read);
  if (!kept_old) {
    // Taken before the line is told: an observer may ask the system.
    const os::Failure failed = os::last_failure();
    cant_do(msg::kRenamingUsers);
    why_old = why_not_renamed(killed, unled, names::kUsersOld, failed);
  } else if (!os::is_pinned(names::kUsersOld, files.read))
    moved_other = true;

  put(msg::kRenamingNew);
  bool placed = checked && os::rename_pinned(names::kUsersNew, names::kUsers,
                                             files.written);
  if (!placed) {
    const os::Failure failed = os::last_failure();
    cant_do(msg::kRenamingNew);
    why_new = why_not_renamed(killed, unled, names::kUsers, failed);
  } else if (!os::is_pinned(names::kUsers, files.written))
    moved_other = true;
  const bool in_place = kept_old && placed &&
                        os::is_pinned(names::kUsers, files.written) &&
                        os::is_pinned(names::kUsersOld, files.read);
  moved_other = moved_other || (kept_old && placed && !in_place);

  // A power cut now must not bring back the names as they were.
  bool synced = os::sync_dir(names::kUsers);
  const os::Failure why = os::last_failure();
  put(msg::kAllDone);
  // A held signal ends the run only once its log is out whole, also where
  // standard output is a file; what the console's lines leave unnamed is
  // told beside them, after them.
  os::tell_console_failure();
  if (!killed.kept.aside.empty())
    os::tell(killed.kept.aside.c_str(), msg::kLeftAside);
  if (!why_old.empty())
    os::tell(names::kUsers, why_old);
  if (!why_new.empty())
    os::tell(names::kUsersNew, why_new);
  if (moved_other)
    tell_where_names_lead(files);
  if (placed && !synced)
    os::tell(names::kUsers,
             format_reason(msg::kUnsynced, os::reason(why).c_str()));
  os::release_signals();
  return {in_place, synced};
}
