// The words with which a run, or a plan of it, tells why it cannot take
// the rights it should act with (os::run_as, os::act_as).
#pragma once

#include <string>

#include "os.h"

// Why the rights of who cannot be taken, as one line without a bang: the
// stop that run_as told, or else the failure of a step of act_as; *id,
// where id is given, the message of names.h it is worded from.
std::string cannot_act_as(const os::RunAs& who, const char** id = nullptr);
