// Each upgrader of the table bound to what zemdump runs of it: its run,
// for the plan, and its conversion, for the proof and the recognition.
#pragma once

#include <iterator>

#include "proof.h"
#include "upgraders.h"

struct Bound {
  const Upgrader* program;
  int (*run)(bool told);  // the program's stages, as its main runs them
  const Conversion* conversion;
};

// In the order of kUpgraders, one for each.
extern const Bound kBound[std::size(kUpgraders)];

// The binding of the program that upgrades a file of layout l, an old
// one.
const Bound& bound_for(const layout::Layout& l);

// The conversions by which USERS.ZEM may be an upgrade of USERS.OLD, ended
// by nullptr: zemdump has every program's.
extern const Conversion* const* const kMadeBy;
