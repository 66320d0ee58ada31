// Whether one user file is a program's conversion of another, told from
// their records: the guard of both programs asks it of USERS.ZEM and
// USERS.OLD before it takes a file for one to upgrade, and zemdump
// --verify pairs the records the same way for its proof.
#pragma once

#include <cstddef>

#include "layout.h"
#include "record.h"

class InStream;

// A program's conversion of one record of the layout it reads.
struct Conversion {
  const layout::Layout* layout;  // of the records it reads
  const char* work;              // "conversion", "widening"
  bool drops;                    // its rule drops some users
  // Builds current from record; false when the rule drops the user.
  bool (*convert)(const unsigned char* record, CurrentRecord& current);
};

// PRVTOCUR's widening, which both programs have.
extern const Conversion kWidening;

// The records of source, each converted in turn, paired with the records
// of target as a run writes them: the records the rule drops take no
// record of target. One record of each in memory.
class Pairs {
 public:
  enum class Step {
    pair,     // made() is what the conversion makes of source record
              // source_record(), to hold against target record
              // target_record()
    dropped,  // source record source_record() is dropped by the rule
    end,      // no whole record of source left
    failed,   // a length, a positioning or a read failed
    too_many  // source holds more records than the record numbers reach
  };

  Pairs(InStream& source, const Conversion& c) : source_(source), c_(c) {}

  // Converts the next record of source.
  Step next();
  long source_record() const { return i_ - 1; }
  long target_record() const { return j_ - 1; }
  const CurrentRecord& made() const { return made_; }

 private:
  InStream& source_;
  const Conversion& c_;
  long i_ = 0, j_ = 0;
  CurrentRecord made_{};
  unsigned char record_[layout::kPrevious.size];
};

// The first half of a current user record, the date of conversion and the
// mark aside: the bytes a conversion settles and ZEM 1.81wb keeps.
bool same_first_half(const unsigned char* made, const unsigned char* got);

// Of the first pairs (at most most), how many were held against target and
// how many matched on their first halves.
struct HalvesProof {
  long compared = 0;
  long matched = 0;
  bool failed = false;  // a read of either file failed
};

// Pairs source with target, a file of current user records, read from
// their starts.
HalvesProof prove_first_halves(InStream& source, InStream& target,
                               const Conversion& c, long most);

// Whether the matches prove target to be c's output: at least two, or half
// of those compared, whichever is more; one where only one pair was made.
bool proves(const HalvesProof& p);
