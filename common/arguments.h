// What an upgrader takes on its command line: its main checks the
// arguments before anything is looked at or made, so that a help request
// or a stray word never starts an upgrade.
#pragma once

#include <string>
#include <vector>

#include "upgraders.h"

// Reads args (argv[0] first) for u: prints the help, the version, or a
// refusal and returns the exit status (0, or 2 for a usage error, 1 when
// standard output cannot be written), or returns -1 for a run, with
// *told set where the operator gave the word of u's own layout, after a
// line on standard error that names it.
int take_arguments(const std::vector<std::string>& args, const Upgrader& u,
                   bool* told);
