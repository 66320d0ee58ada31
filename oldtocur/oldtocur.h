// What the stages of OLDTOCUR share.
#pragma once

#include "names.h"

// Every message of OLDTOCUR ends in two exclamation marks.
constexpr const char* kBang = msg::kOldBang;
