// zemdump --plan: what an upgrade of an installation will do, told
// before anything changes. The figures come from the programs' own code
// (the user stage's reading, the old-record conversion and its drop rule,
// the widening, the catalogue's entry loop, the look at an upgraded file
// and the record limit), run over the files without writing anything.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "names.h"
#include "runs.h"

struct SourcePlan {
  const char* name;
  bool read = false;  // opened and read to the end of its entries
  long entries = 0;
  std::vector<LongLine> long_lines{};
  long lost_bytes = 0;  // after a Ctrl-Z, or after a zero byte in a line
};

// What a finding is about: blockers make the run fail or refuse; the
// others are changes the run makes, each counted under its own heading.
enum class Kind { blocker, dropped, cut, shifted, lost, piece, backup, other };

struct Finding {
  Kind kind;
  std::string text;  // one line
  // The line as a JSON string, where it quotes a record text or a name;
  // else empty, and the JSON string is that of text.
  std::string json{};
};

// What the plan finds the installation to be.
enum class State {
  ready,        // there to be upgraded
  upgraded,     // nothing to do
  interrupted,  // a swap was cut short
  no_users,     // no USERS.ZEM, and no swap cut short
  unknown,      // USERS.ZEM, or USERS.OLD for the proof, cannot be read
  blocked,      // the run will fail or end before it reads
  uncertain,    // only the operator can tell the layout
};

// How far the runs, or the findings where no run is made, fall short of
// a complete upgrade, least first.
enum class Rank {
  complete,     // the upgrade goes through as it is
  short_of_it,  // the users swapped in, but a run fails or loses something
  not_swapped,  // no run swaps the users in
};

struct RankRow {
  Rank rank;
  int status;  // zemdump's exit status
};

inline constexpr RankRow kRanks[] = {
    {Rank::complete, 0},
    {Rank::short_of_it, 1},
    {Rank::not_swapped, 3},
};

// A state's status where its rank decides it.
constexpr int kByRank = -1;

struct StateRow {
  State state;
  const char* name;  // in the text and the JSON
  int status;        // zemdump's exit status, or kByRank
};

inline constexpr StateRow kStates[] = {
    {State::ready, "ready", kByRank},
    {State::upgraded, "upgraded", 1},
    {State::interrupted, "interrupted", 1},
    {State::no_users, "no users", 1},
    {State::unknown, "unknown", 3},
    {State::blocked, "blocked", kByRank},
    {State::uncertain, "uncertain", 3},
};

const StateRow& row_of(State s);

struct Counts {
  long dropped = 0;     // users
  long cut = 0;         // records with a text cut
  long shifted = 0;     // catalogue lines that shift entries
  long lost_bytes = 0;  // catalogue bytes lost to a Ctrl-Z or a zero byte
  long piece = 0;       // bytes of a trailing piece
  bool backup_deleted = false;
};

struct Plan {
  State state = State::no_users;
  Rank rank = Rank::complete;
  const char* layout = nullptr;       // "1.0x", ..., "unknown"; null: missing
  char evidence = 0;                  // 'a' to 'e', the rule that decided
  const Upgrader* program = nullptr;  // the one to run, or null
  long users_in = 0, users_out = 0;
  bool users_read = true;  // false where the run ends before it reads
  // The users dropped and the texts cut, findings each, kept compact and
  // made into lines only as they are written.
  std::deque<Dropped> dropped;
  std::deque<Cut> cut;
  long piece = 0;  // bytes after the last whole record
  SourcePlan action{names::kAction}, talktype{names::kTalkType};
  std::uint64_t users_bytes = 0, catalogue_bytes = 0;
  std::uint64_t bytes_needed = 0;  // in whole blocks, net of what is freed
  std::uint64_t bytes_free = 0, block = 0;
  bool space_known = false;  // the filesystem tells its free space
  Counts counts;
  std::vector<std::string> notes;   // what happens, and is no problem
  std::size_t refusals_at = 0;      // where the other programs' refusals of
                                    // the layout stand among them
  std::vector<Finding> findings;    // the other findings, in their order
  std::size_t details_at = 0;       // where the dropped and cut stand among
                                    // them
  bool run_ends = false;            // a blocker ends the run
  bool too_many = false;            // more users than the record numbers reach
  bool catalogue_replaced = false;  // an existing ACTIONS.ZEM, after "y"
  std::vector<Run> runs;            // each program run on a view
  const Upgrader* guessed = nullptr;  // the program of a layout guessed (e)
  bool word = false;  // the programs refuse the layout: their runs with the
                      // operator's word are shown too
  int status = 0;     // zemdump's exit status for the plan
  bool actions_there = false;         // ACTIONS.ZEM is there before the runs
  std::vector<std::string> outcomes;  // a line for each run that counts
};

// Plans the upgrade of the installation in the current directory, with the
// rights the run will have (os::run_as), which this process takes on.
// Reads only; creates, locks and changes nothing.
Plan make_plan();

// Writes the plan to standard output as it is made: as lines an operator
// reads top to bottom, what decides first and again last, each list cut
// to its first items unless all, or as one JSON object, always whole.
void print_plan_text(const Plan& p, const std::string& dir, bool all);
void print_plan_json(const Plan& p);
