// The runs of a plan: each program run by its own code on a view of the
// directory (os::begin_view), in which nothing changes.
#pragma once

#include <string>
#include <vector>

#include "os.h"

struct Run {
  const char* program;  // "oldtocur" or "prvtocur"
  int answer;           // 'y' or 'n' to the question; -1: none was asked
  int status;           // the program's exit status
  std::string console;  // the bytes it wrote to standard output
  std::vector<os::ViewFile> files;  // the fixed names present afterwards
};

// Runs each program on a view of the current directory, with the rights
// this process has: once, and where it asks its question once more, so
// that both answers are run ("y" first).
std::vector<Run> plan_runs();

// The runs as a JSON list: program, answer, status, console (each byte as
// the character of the same code) and files.
std::string runs_json(const std::vector<Run>& runs);
