// zemdump --verify: after a run, the proof that every user came across.
// USERS.OLD is recognised as the programs' guard recognises USERS.ZEM,
// read record by record as the user stage reads it, converted with the
// programs' own code (the old-record conversion and its drop rule, or the
// widening) and held against USERS.ZEM as it is read, byte for byte, the
// date of conversion aside; the catalogue is built with the catalogue
// stage's own code from the sources as they are now and held against
// ACTIONS.ZEM. Every state an installation can be in has its name.
#pragma once

#include <string>
#include <vector>

#include "names.h"

struct Difference {
  long record;        // of USERS.ZEM (or USERS.NEW), counted from 0
  std::string field;  // "text_b", "slot_text 2 of slot 1", "a missing
                      // record", ...
  long offset;        // within the record, or -1 for a whole record
};

// What the proof finds the users to be.
enum class Verdict {
  none,  // no proof can be made: a file missing or unreadable
  verified,
  interrupted,  // USERS.NEW verified, but not in place
  not_upgraded,
  swap_failed,
  second_backup,
  wrong_program,
  used_since,
  differs,
  uncertain,
};

struct VerdictRow {
  Verdict verdict;
  const char* name;  // in the text and the JSON; null for none
  int status;        // zemdump's exit status
  int mending;       // its status where the catalogue is kept or incomplete
  const char* next;  // the next step where the verdict alone gives it
  const char* next_mending;  // that step where the catalogue is to be mended
};

inline constexpr VerdictRow kVerdicts[] = {
    {Verdict::none, nullptr, 2, 2, nullptr, nullptr},
    {Verdict::verified, "verified", 0, 4,
     "start ZEM; delete USERS.OLD once it runs well",
     "the users need nothing more; start ZEM once the catalogue is mended"},
    {Verdict::interrupted, "interrupted", 3, 3, nullptr, nullptr},
    {Verdict::not_upgraded, "not upgraded", 2, 2, nullptr, nullptr},
    {Verdict::swap_failed, "swap failed", 2, 2, nullptr, nullptr},
    {Verdict::second_backup, "second backup", 2, 2,
     "keep USERS.OLD, and take the users as they were from the backup made "
     "before the upgrade",
     nullptr},
    {Verdict::wrong_program, "wrong program", 1, 1, nullptr, nullptr},
    {Verdict::used_since, "used since", 1, 1,
     "keep USERS.OLD: the upgrade can no longer be proved on this file",
     nullptr},
    {Verdict::differs, "differs", 1, 1,
     "keep USERS.OLD, and look at the records that differ with \"zemdump "
     "USERS.ZEM\" and \"zemdump USERS.OLD\" before anything else",
     nullptr},
    {Verdict::uncertain, "uncertain", 1, 1,
     "look at the names both ways: \"zemdump --layout=1.0x USERS.OLD\" and "
     "\"zemdump --layout=1.80wb USERS.OLD\"",
     nullptr},
};

const VerdictRow& row_of(Verdict d);

// What the proof finds the catalogue to be.
enum class CatalogueState {
  unproved,  // not looked at: no verdict on the users
  same,
  incomplete,
  kept,
  none,  // the upgrade builds none
};

struct CatalogueRow {
  CatalogueState state;
  const char* name;  // in the text and the JSON; null for unproved
  bool mending;      // the verdict's status is then its mending one
};

inline constexpr CatalogueRow kCatalogueStates[] = {
    {CatalogueState::unproved, nullptr, false},
    {CatalogueState::same, "same", false},
    {CatalogueState::incomplete, "incomplete", true},
    {CatalogueState::kept, "kept", true},
    {CatalogueState::none, "none", false},
};

const CatalogueRow& row_of(CatalogueState c);

struct Verification {
  // The verdict's status; 4 where the users are verified and the catalogue
  // is kept or incomplete.
  int status = 2;
  Verdict verdict = Verdict::none;
  const char* target = names::kUsers;  // USERS.NEW after a cut or failed swap
  const char* source = names::kUsersOld;  // USERS.ZEM after a failed swap
  bool interrupted = false;
  const char* layout_old = nullptr;  // of the source, by the recognition
  char evidence = 0;                 // 'a' to 'e', or 0
  long users_old = 0, users_new = 0;
  long users_made = 0;        // what the conversion makes of the source
  std::vector<long> dropped;  // record numbers in the source
  long cut = 0;               // records whose texts were cut
  long piece = 0;             // bytes after the last whole record
  std::string stamp_date;     // the conversion date, or the two of a run
                              // that passed midnight
  std::vector<Difference> differences;     // the first of each record
  const char* catalogue = "not compared";  // "same", "differs", "no sources"
  CatalogueState catalogue_state = CatalogueState::unproved;
  std::string users_line, catalogue_line;  // the verdicts, one line each
  std::vector<std::string> problems;       // why, one line each
  std::vector<std::string> next;           // what to do, one line each
  std::vector<std::string> details;        // of the files, one line each
};

// Verifies the upgrade of the installation in the current directory, with
// the rights the run had (os::run_as), which this process takes on; told:
// the layout of USERS.OLD on the operator's word, taken where the
// recognition cannot tell it, or nullptr. Reads only; creates, locks and
// changes nothing.
namespace layout {
struct Layout;
}
Verification verify(const layout::Layout* told);

// The verification as lines, the verdicts first and the state again last,
// each list cut to its first items unless all, and as one JSON object,
// always whole.
std::string verify_text(const Verification& v, bool all);
std::string verify_json(const Verification& v);
