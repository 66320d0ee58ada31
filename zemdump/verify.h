// zemdump --verify: after a run, the proof that every user came across.
// USERS.OLD is converted in memory with the programs' own code (the
// old-record conversion and its drop rule, or the widening), and the
// result held against USERS.ZEM byte for byte, the date of conversion
// aside; the catalogue is built in memory with the catalogue stage's own
// code and held against ACTIONS.ZEM.
#pragma once

#include <string>
#include <vector>

struct Difference {
  long record;        // of USERS.ZEM (or USERS.NEW), counted from 0
  std::string field;  // "text_b", "slot_text 2 of slot 1", "a missing
                      // record", ...
  long offset;        // within the record, or -1 for a whole record
};

struct Verification {
  int status = 2;  // 0 the upgrade is whole, 1 something differs, 2 no proof
  const char* target = "USERS.ZEM";  // or USERS.NEW after a cut swap
  bool interrupted = false;
  const char* layout_old = nullptr;
  long users_old = 0, users_new = 0;
  std::vector<long> dropped;  // record numbers in USERS.OLD
  long cut = 0;               // records whose texts were cut
  long piece = 0;             // bytes after the last whole record
  std::string stamp_date;     // the conversion date, or the two of a run
                              // that passed midnight: "A/B from record N"
  std::vector<Difference> differences;  // the first of each record
  bool live = false;  // second halves written or users added since
  const char* catalogue = "not compared";  // "same", "differs", "no sources"
  std::vector<std::string> problems;
};

// Verifies the upgrade of the installation in the current directory, with
// the rights the run had (os::run_as), which this process takes on. Reads
// only; creates, locks and changes nothing.
Verification verify();

// The verification as lines, the summary first, and as one JSON object.
std::string verify_text(const Verification& v);
std::string verify_json(const Verification& v);
