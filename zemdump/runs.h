// The runs of a plan: each program run by its own code on a view of the
// directory (os::begin_view), in which nothing changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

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

// What the stages told the observer during a run.
struct Heard {
  bool users_done = false;  // the user stage went through
  long users_in = 0, users_out = 0, piece = 0;
  std::vector<Dropped> dropped;
  std::vector<Cut> cut;
  SourceHeard action, talktype;
  bool backup_deleted = false;
};

struct Run {
  const char* program;  // "oldtocur" or "prvtocur"
  int answer;           // 'y' or 'n' to the question; -1: none was asked
  int status;           // the program's exit status
  std::string console;  // the bytes it wrote to standard output
  std::vector<os::ViewFile> files;  // the fixed names present afterwards
  Heard heard;
  std::uint64_t needed = 0;  // disk in whole blocks its files took at once
};

// Runs each program on a view of the current directory, with the rights
// this process has: once, and where it asks its question once more, so
// that both answers are run ("y" first).
std::vector<Run> plan_runs();

// The runs as a JSON list: program, answer, status, console (each byte as
// the character of the same code) and files.
std::string runs_json(const std::vector<Run>& runs);
