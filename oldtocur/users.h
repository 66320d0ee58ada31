// The user stage: USERS.ZEM of 787-byte old user records converted into
// USERS.NEW of current user records.
#pragma once

#include "record.h"

constexpr std::size_t kOldRecordSize = 787;

// Cuts trailing white space (tab, LF, VT, FF, CR, blank) from the
// zero-terminated text in place.
void rtrim(unsigned char* text);

// Builds rec from the old record old. False when the user is dropped
// because text_a or text_b is empty after trimming; the date is taken only
// for a record that is kept.
bool convert_user(const unsigned char* old, CurrentRecord& rec);

enum class UserStage {
  converted,  // USERS.NEW complete and closed; the swap follows
  ended,      // a user file could not be opened: the program ends, status 0
  failed,     // stopped on a failure, USERS.NEW removed: status 1
};

UserStage convert_users();
