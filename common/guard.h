// What a run makes sure of before it touches any file.
#pragma once

class InStream;
struct Upgrader;
struct Conversion;
namespace layout {
struct Layout;
}

// Takes the rights the run acts with (os::run_as), then the upgrade
// locks, held until the program ends (the directory's, and that of
// USERS.ZEM, opened into users), and makes sure that USERS.ZEM is not
// what an upgrade writes; users is left closed when USERS.ZEM cannot be
// opened, for the user stage to say so in its place. False, after the
// message (ending in the program's bang), when the rights cannot be
// taken, another run holds a lock, neither lock can be had, or USERS.ZEM
// cannot be read or is already upgraded, or is a file of another old
// layout than the one the program reads; nothing has changed then. Where
// told (the operator's --layout), USERS.ZEM is taken as that layout
// whatever the recognition says; every other check stays.
// conversions: the program's own, ended by nullptr, by which USERS.ZEM
// may be an upgrade of USERS.OLD.
bool guard_installation(const Upgrader& program, InStream& users, bool told,
                        const Conversion* const* conversions);

// True when the guard would still let the run go on with USERS.ZEM as it
// is now, read through users (the recognition made again); false after
// the guard's refusal, ending in bang; own: the layout the program reads.
// told and conversions as above.
bool guard_accepts(const char* bang, const layout::Layout& own, InStream& users,
                   bool told, const Conversion* const* conversions);
