// What an installation's directory holds, told without changing anything:
// the layout of a user file, whether USERS.ZEM is already upgraded, and
// where a swap stands. The guard of both programs, zemdump's layout guess
// and zemdump --plan decide by these rules alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout.h"
#include "names.h"

class InStream;

// The files of an installation, all in its directory.
inline constexpr const auto& kFixedNames = names::kFixed;

// The fixed names other than name, ended by nullptr: the files that an
// output of that name must not be.
const char* const* others_than(const char* name);

// What decided the layout of a user file. The letters a to e that name
// them (zemdump's JSON) follow this order; they are weighed a, b, d, c, e.
enum class Evidence {
  upgraded,  // a: every 2048-byte record holds the mark, not every
             // 1024-byte piece: an upgrade wrote it (or ZEM 1.81wb has
             // used it since)
  marked,    // b: every whole 1024-byte record holds the mark, and there
             // are at least kFewestMarked of them: 1.80wb
  sources,   // c: ACTION.ZEM or TALKTYPE.ZEM is there, and the length fits
             // both sizes or neither: 1.0x
  length,    // d: whole records of exactly one of the two old sizes
  guess,     // e: the size that leaves the smaller trailing piece, 1.80wb
             // on a tie
  none,      // an empty file, or its bytes could not be read
};

// The letter of e in zemdump's words: 'a' to 'e'.
char evidence_letter(Evidence e);

// Fewer records than this holding the mark can be chance.
constexpr long kFewestMarked = 3;

struct UserFile {
  std::int64_t length = 0;
  const layout::Layout* layout = nullptr;  // nullptr: empty or unreadable
  Evidence evidence = Evidence::none;
  bool read_failed = false;  // the length or a read failed
};

// Reads in from its start and tells its layout; sources: the catalogue's
// sources lie beside it.
UserFile look_at_user_file(InStream& in, bool sources);

// What each letter stands for, in the words of the plan and of the
// refusals below; "" for none.
const char* evidence_text(Evidence e);

// The program that upgrades a file of layout l: "OLDTOCUR" or "PRVTOCUR".
const char* program_for(const layout::Layout& l);

// The room for the words of the refusal below.
constexpr std::size_t kRefusalRoom = 160;

// Stores in out why a program that reads the layout own must not run on
// f: the evidence names the other old layout ("USERS.ZEM is a ZEM v1.80wb
// user file (b: every record holds the mark): run PRVTOCUR"). False, and
// out untouched, where it may run: its own layout, a guess, or no layout.
bool other_layout(const UserFile& f, const layout::Layout& own,
                  char (&out)[kRefusalRoom]);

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
