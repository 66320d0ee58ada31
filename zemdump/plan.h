// zemdump --plan: what an upgrade of an installation will do, told
// before anything changes. The figures come from the programs' own code
// (the user stage's reading, the old-record conversion and its drop rule,
// the widening, the catalogue's entry loop, the look at an upgraded file
// and the record limit), run over the files without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Dropped {
  long record;
  std::string text_a, text_b;
};

struct Cut {
  long record;
  const char* field;  // "text_c" or "slot_name"
  int slot;           // of a slot_name, else -1
  long length;        // of the old text, trailing blanks cut
  long kept;
};

struct CurrentRecord;

// The texts of the old record old that its conversion rec cuts.
std::vector<Cut> cuts_of(long record, const unsigned char* old,
                         const CurrentRecord& rec);

struct LongLine {
  long line;  // counted from 1
  long length;
  int limit;
};

struct SourcePlan {
  const char* name;
  bool read = false;  // opened and read to the end of its entries
  long entries = 0;
  std::vector<LongLine> long_lines{};
};

struct Plan {
  const char* layout = nullptr;   // "1.0x", ..., "unknown"; null: missing
  const char* program = nullptr;  // "oldtocur", "prvtocur" or null
  long users_in = 0, users_out = 0;
  std::vector<Dropped> dropped;
  std::vector<Cut> cut;
  long piece = 0;  // bytes after the last whole record
  SourcePlan action{"ACTION.ZEM"}, talktype{"TALKTYPE.ZEM"};
  std::uint64_t users_bytes = 0, catalogue_bytes = 0;
  std::uint64_t bytes_free = 0;
  std::vector<std::string> notes;     // what happens, and is no problem
  std::vector<std::string> problems;  // each on one line
};

// Plans the upgrade of the installation in the current directory, with the
// rights the run will have (os::run_as), which this process takes on.
// Reads only; creates, locks and changes nothing.
Plan make_plan();

// The plan as lines an operator reads top to bottom, and as one JSON
// object.
std::string plan_text(const Plan& p, const std::string& dir);
std::string plan_json(const Plan& p);
