// What the stages of OLDTOCUR share.
#pragma once

#include "names.h"

// Every message of OLDTOCUR ends in two exclamation marks.
constexpr const char* kBang = msg::kOldBang;

// Runs OLDTOCUR in the current directory, its stages in their order, after
// os::init_process; returns its exit status.
int oldtocur_program();
