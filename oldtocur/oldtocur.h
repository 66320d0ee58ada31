// What the stages of OLDTOCUR share.
#pragma once

#include "upgraders.h"

// Every message of OLDTOCUR ends in two exclamation marks.
constexpr const char* kBang = kOldtocur.bang;

// Runs OLDTOCUR in the current directory, its stages in their order, after
// os::init_process; returns its exit status. told: the operator said that
// USERS.ZEM is a 1.0x user file (--layout=1.0x).
int oldtocur_program(bool told);
