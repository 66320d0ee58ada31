// What an installation's directory holds, told without changing anything:
// the layout of a user file, whether USERS.ZEM is already upgraded, and
// where a swap stands. The guard of both programs, zemdump's layout guess
// and zemdump --plan decide by these rules alone.
#pragma once

#include <cstdint>

#include "layout.h"

class InStream;

// The files of an installation, all in its directory.
inline constexpr const char* kFixedNames[] = {
    "ACTION.ZEM", "TALKTYPE.ZEM", "ACTIONS.ZEM", "ACTIONS.NEW",
    "USERS.ZEM",  "USERS.NEW",    "USERS.OLD",
};

// The fixed names other than name, ended by nullptr: the files that an
// output of that name must not be.
const char* const* others_than(const char* name);

// What decided the layout of a user file, strongest first.
enum class Evidence {
  upgraded,  // every 2048-byte record holds the mark, not every 1024-byte
             // piece: an upgrade wrote it (or ZEM 1.81wb has used it since)
  marked,    // every whole 1024-byte record holds the mark: 1.80wb
  sources,   // ACTION.ZEM or TALKTYPE.ZEM is there: 1.0x
  length,    // whole records of exactly one of the two old sizes
  guess,     // the size that leaves the smaller trailing piece, 1.80wb on
             // a tie
  none,      // an empty file, or its bytes could not be read
};

struct UserFile {
  std::int64_t length = 0;
  const layout::Layout* layout = nullptr;  // nullptr: empty or unreadable
  Evidence evidence = Evidence::none;
  bool read_failed = false;  // the length or a read failed
};

// Reads in from its start and tells its layout; sources: the catalogue's
// sources lie beside it.
UserFile look_at_user_file(InStream& in, bool sources);

enum class SwapState {
  ready,        // USERS.ZEM is there to be upgraded
  upgraded,     // USERS.ZEM is what an upgrade wrote: nothing to do
  interrupted,  // no USERS.ZEM, but USERS.OLD and USERS.NEW: the second
                // rename of a swap is still to be made
  no_users,     // no USERS.ZEM, and no interrupted swap
  unknown,      // USERS.ZEM is there but cannot be read as a file
};

struct Installation {
  SwapState state = SwapState::no_users;
  UserFile users;        // USERS.ZEM, where it could be read
  bool sources = false;  // ACTION.ZEM or TALKTYPE.ZEM is there
  bool backup = false;   // USERS.OLD is there
  bool fresh = false;    // USERS.NEW is there
};

// Recognises the installation in the current directory, with USERS.ZEM
// read through users (as the caller opened it; closed when it could not
// be opened). An empty USERS.ZEM beside a USERS.OLD counts as upgraded:
// upgrading it gains nothing and deletes the only copy of the users.
Installation recognise(InStream& users);
