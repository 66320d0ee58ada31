// The user stage of OLDTOCUR: USERS.ZEM of 1.0x old user records
// converted into USERS.NEW of current user records, dropping the users
// whose first two texts are not both there.
#pragma once

#include "proof.h"
#include "record.h"
#include "userstage.h"

// Cuts trailing white space (tab, LF, VT, FF, CR, blank) from the
// zero-terminated text in place.
void rtrim(unsigned char* text);

// Builds rec from the old record old. False when the user is dropped
// because text_a or text_b is empty after trimming; the date is taken only
// for a record that is kept.
bool convert_user(const unsigned char* old, CurrentRecord& rec);

// The row of the user stage.
extern const UserConversion kOldUsers;

// The conversion, for the proof that a file of current user records was
// made of a file of old ones.
extern const Conversion kOldConversion;
