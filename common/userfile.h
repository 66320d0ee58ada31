// Reading a user file of fixed-size records whose length is taken anew
// before each record, and giving up an incomplete USERS.NEW.
#pragma once

#include <cstddef>

class InStream;
class OutStream;

// Record numbers are 16-bit: a user file holds at most this many.
constexpr long kMostUsers = 32767;

enum class UserRead {
  got,       // the record is in the buffer
  end,       // no whole record left
  failed,    // the length, a positioning or a read failed
  too_many,  // the file holds more than kMostUsers whole records
};

// Checks the number of whole records of size bytes in in, as it is now.
// got when it is in range.
UserRead count_users(InStream& in, std::size_t size);

// Reads record i of size bytes into buf, unless the file, measured anew,
// ends before it.
UserRead read_user(InStream& in, long i, std::size_t size, unsigned char* buf);

// Closes and removes the USERS.NEW that out was writing.
void remove_users_new(OutStream& out);
