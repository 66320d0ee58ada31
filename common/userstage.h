// The user stage of both programs: each record of USERS.ZEM converted in
// turn into a current user record of USERS.NEW. A row says what each
// program fixes about it; the loop is the same.
#pragma once

#include <cstddef>

#include "layout.h"
#include "record.h"
#include "swap.h"

class InStream;
class OutStream;
struct Conversion;

// Record numbers are 16-bit: a user file holds at most this many.
constexpr long kMostUsers = 32767;

enum class UserStage {
  converted,  // USERS.NEW complete and closed; the swap follows
  failed,     // a user file could not be opened, or the stage stopped on a
              // failure (USERS.NEW removed, if made): status 1
};

struct UserConversion {
  std::size_t record_size;  // bytes per record of USERS.ZEM
  unsigned char* record;    // where each record of USERS.ZEM is read
  CurrentRecord* current;   // where each current user record is built
  // Builds current from record; false when the user is dropped.
  bool (*convert)(const unsigned char* record, CurrentRecord& current);
  const char* start_line;    // printed before the counter
  bool start_before_open;    // the start line comes before any file is opened
  bool counter_shows_index;  // the index of the record read, not the count
  const char* bang;          // ends every message: "!!" or "!"
};

// PRVTOCUR's row: every previous record widened in place, none dropped.
// OLDTOCUR's row (kOldUsers) is in its own library.
extern const UserConversion kPreviousUsers;

// What the guard took USERS.ZEM for before the run went on: the layout
// the program reads (nullptr: no guard, as for a row of no program's) and
// the operator's word (see guard_installation).
struct Guarded {
  const layout::Layout* own = nullptr;
  bool told = false;
  const Conversion* const* conversions = nullptr;  // the guard's
};

// Runs the stage the row describes on users, USERS.ZEM as the program
// opened it (closed when it could not be opened), and says how it ended;
// files gets the pins of the two files, for the swap. Nothing read of
// users before is used: once the stage holds the file, it reads it anew,
// and where the guard of guarded would now refuse it, the stage ends with
// that refusal before USERS.NEW is made.
UserStage run_user_stage(const UserConversion& c, InStream& users,
                         UserFiles* files, const Guarded& guarded);

enum class UserRead {
  got,       // the record is in the buffer
  end,       // no whole record left
  failed,    // the length, a positioning or a read failed, or a read was
             // short
  too_many,  // the file holds more than kMostUsers whole records
};

// Checks the number of whole records of size bytes in in, as it is now:
// got when it is at most kMostUsers.
UserRead check_user_count(InStream& in, std::size_t size);

// Reads record i of size bytes into buf, unless the file, measured anew,
// ends before it.
UserRead read_user(InStream& in, long i, std::size_t size, unsigned char* buf);

// Closes and removes the USERS.NEW that out was writing, while the name
// still leads to it (pinned as written).
void remove_users_new(OutStream& out, os::Handle written);
