// What the parts of zemdump --verify share: the users' verdict in
// verify.cpp, the proof of the catalogue and the printing.
#pragma once

#include <string>

#include "layout.h"
#include "verify.h"

// "1 record", "2,048 records".
std::string plural(long n, const char* one, const char* many);

// The catalogue's verdict, held against ACTIONS.ZEM where ran, the layout
// whose program ran or runs next, builds a catalogue (nullptr where it
// cannot be told: where the sources are there).
void catalogue_verdict(Verification& v, const layout::Layout* ran);
