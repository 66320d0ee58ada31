// What every text of zemdump --plan and --verify keeps to: a terminal of
// 80 columns and 24 lines, what decides first and again last.
#pragma once

#include <string>

#include "harness.h"

// Expects of o, the text of a plan (plan) or of a proof, and its status:
// every line ASCII and within 80 columns, but one that holds only a
// command or only the name dir; the plan's first 24 lines through its
// counts, after its state and blockers; the proof's through its verdicts;
// the last line the state and the status.
void expect_screen(const Outcome& o, bool plan, const std::string& dir);
