// The platform layer on Windows: rights and accounts (a run has the rights
// of the user who started it).
#include <windows.h>

#include <cstdio>

#include "os_win.h"

namespace os {

// The rights of a run are those of the user who started it; the folder's
// permissions are the system's to keep.
RunAs sys::run_as() {
  RunAs who = {};
  DWORD n = sizeof who.name;
  if (!GetUserNameA(who.name, &n))
    std::snprintf(who.name, sizeof who.name, "%s", "this user");
  return who;
}

bool sys::act_as(const RunAs&, Failure*) { return true; }

// A folder's rights are a list of entries, every one beyond any mode: the
// system's answer at the call is the only one there is.
bool sys::refusals_unforeseen() { return false; }

// The folder's permissions are the system's to tell at the first write.
bool sys::may_change_directory() { return true; }

}  // namespace os
