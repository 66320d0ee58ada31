// What the survival suite's test files share: the tally its summary
// reports, and the date every probe run is given.
#pragma once

#include <map>
#include <string>

inline constexpr char kDate[] = "ZEMTEST_DATE=2026-12-22";

struct Tally {
  std::map<std::string, long> faults;  // "program op mode" -> injected
  std::map<std::string, long> runs;
  long crash_points = 0;
  long signals = 0;
  long recoveries = 0;
  long bad_inputs = 0;
  long lost = 0;
  long changed = 0;
};

extern Tally tally;
