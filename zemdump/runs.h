// The runs of a plan: each program run by its own code on a view of the
// directory (os::begin_view), in which nothing changes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bound.h"
#include "layout.h"
#include "os.h"

// A user the stage drops: its record and its first two texts as read,
// each up to its zero byte. Held whole in place: an installation may drop
// every one of its users.
struct Dropped {
  std::int32_t record;
  char text_a[layout::kOld.text_a.room + 1];
  char text_b[layout::kOld.text_b.room + 1];
};

// A text the conversion cuts: eight bytes, as a large installation has one
// for nearly every record.
struct Cut {
  std::int32_t record;
  std::uint8_t field;   // its name is cut_field(*this)
  std::int8_t slot;     // of a slot field, else -1
  std::uint8_t length;  // of the old text, trailing blanks cut
  std::uint8_t kept;
};
static_assert(sizeof(Cut) == 8);

// The name of the field of a cut text: "text_c", "slot_name", ...
const char* cut_field(const Cut& c);

struct LongLine {
  long line;  // counted from 1
  long length;
  int limit;
};

// What a source of the catalogue gave the catalogue stage of a run.
struct SourceHeard {
  bool opened = false;  // the stage began to read it
  bool read = false;    // read to the end of its entries
  long entries = 0;
  std::vector<LongLine> long_lines{};  // cut lines that shift entries
  long zero_lost = 0;                  // bytes after zero bytes inside lines
  std::int64_t ctrl_z = -1;            // where a Ctrl-Z ended it
  long after_ctrl_z = 0;               // the bytes after it
  int short_lines = 0;                 // of a last entry of fewer than four
  long short_bytes = 0;                // their text, never written
};

// A message a run said, or a rename of its swap that failed.
struct Said {
  const char* id;      // the message of names.h, as the stage told it: for
                       // a failed rename, the line that announced it
  const char* name;    // the file whose failure it tells, or nullptr
  std::string quoted;  // as the plan quotes it: the message with its bang,
                       // or the line and "Can't do!"
};

// What the stages told the observer during a run.
struct Heard {
  bool users_done = false;  // the user stage went through
  long users_in = 0, users_out = 0, piece = 0;
  // Grown a piece at a time, never copied whole as a vector would be.
  std::deque<Dropped> dropped;
  std::deque<Cut> cut;
  SourceHeard action, talktype;
  bool backup_deleted = false;
  bool catalogue_begun = false;
  // What the run said, in its order: each message, and each failed rename
  // of the swap.
  std::vector<Said> said;
};

struct Run {
  const Upgrader* program;
  const char* word;     // the layout of its --layout, or nullptr: run
                        // without the operator's word
  int answer;           // 'y' or 'n' to the question; -1: none was asked
  int status;           // the program's exit status
  std::string console;  // the bytes it wrote to standard output
  std::string errors;   // the lines it wrote to standard error
  std::vector<os::ViewFile> files;  // the fixed names present afterwards
  Heard heard;
  std::uint64_t needed = 0;  // disk in whole blocks its files took at once
};

// Runs each program on a view of the current directory, with the rights
// this process has: once, and where it asks its question once more, so
// that both answers are run ("y" first); where word, then each once more
// with the operator's word on the layout (--layout).
std::vector<Run> plan_runs(bool word);

class Printer;

// Writes the runs as a JSON list: program, answer, status, console and
// stderr (each byte as the character of the same code) and files.
void print_runs_json(const std::vector<Run>& runs, Printer& o);
