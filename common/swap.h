// The user file swap, the last stage of both programs: USERS.NEW takes the
// place of USERS.ZEM, which becomes the backup USERS.OLD. No rename ever
// replaces a file, so a step that cannot be taken leaves every file whole.
#pragma once

struct Swapped {
  bool renamed;  // both renames succeeded
  bool synced;   // the directory's new names reached stable storage
};

// Takes the six steps and prints the closing line.
Swapped swap_user_files();
