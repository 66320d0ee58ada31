// The words of counts that the plan's facts and their printing share.
#pragma once

#include <cstdint>
#include <string>

#include "text.h"

// Counts in the text are written as verify writes them, grouped.
inline std::string num(std::uint64_t n) {
  return grouped(static_cast<long long>(n));
}
inline std::string num(long n) { return grouped(n); }

inline std::string entries(long n) {
  return num(n) + (n == 1 ? " entry" : " entries");
}
