// The user file swap, the last stage of both programs: USERS.NEW takes the
// place of USERS.ZEM, which becomes the backup USERS.OLD. No rename ever
// replaces a file, so a step that cannot be taken leaves every file whole.
#pragma once

#include "os.h"

// The two files of the user stage, pinned (os::pin): the swap moves no
// other file and deletes neither.
struct UserFiles {
  os::Handle read = os::kNoFile;     // USERS.ZEM as the stage read it
  os::Handle written = os::kNoFile;  // USERS.NEW as the stage wrote it
};

struct Swapped {
  bool renamed;  // both renames succeeded, and USERS.ZEM is now the file
                 // written, USERS.OLD the file read
  bool synced;   // the directory's new names reached stable storage
};

// Takes the six steps, each only on the files of files, and prints the
// closing line. Where a name no longer leads to its file when the swap
// begins (USERS.ZEM to the file read, USERS.NEW to the file written,
// USERS.OLD to neither), or USERS.OLD proves to be one of them when it is
// to be deleted, no step is taken: both renames say "Can't do!". Where a
// rename moved another file than the one checked, standard error tells
// where each name leads; an older backup that could not go back to its
// name is named there too.
Swapped swap_user_files(const UserFiles& files);
