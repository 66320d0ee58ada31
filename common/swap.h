// The user file swap, the last stage of both programs: USERS.NEW takes the
// place of USERS.ZEM, which becomes the backup USERS.OLD. No rename ever
// replaces a file, so a step that cannot be taken leaves every file whole.
#pragma once

// Takes the six steps and prints the closing line. True when both renames
// succeeded and the directory reached stable storage.
bool swap_user_files();
