/*
 * Checks the captured output of one run against an 80 by 24 terminal. The text is split into
 * lines, each line is tested for width and ASCII, and the last line for the state and exit status.
 * A proof and a plan then part ways, each measuring how many lines its leading blocks take, with
 * indented lines counted as part of the line above them.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "os.h"

namespace {

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  // Text after the last LF is not added to lines, only reported here.
  EXPECT_TRUE(line.empty()) << "the last line has no line end";
  return lines;
}

bool starts(const std::string& s, const std::string& head) {
  return s.rfind(head, 0) == 0;
}

// The index of the first line at or after from that no line continues:
// the lines after a line that carry it on are indented.
std::size_t end_of(const std::vector<std::string>& lines, std::size_t from) {
  std::size_t i = from + 1;
  while (i < lines.size() && starts(lines[i], "  "))
    i++;
  return i;
}

bool a_line_alone(const std::string& line, const std::string& dir) {
  const std::string t = line.substr(line.find_first_not_of(' '));
  return t == dir || t == os::kWayBack || t == os::kFinishSwap;
}

}  // namespace

void expect_screen(const Outcome& o, bool plan, const std::string& dir) {
  const std::vector<std::string> lines = lines_of(o.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& l : lines) {
    std::size_t columns = 0;
    for (unsigned char c : l) {
      EXPECT_LT(c, 0x80) << l;
      // UTF-8 continuation bytes add no column, so the width stays right in the message even for a
      // line that fails the ASCII check.
      columns += (c & 0xc0) != 0x80 ? 1 : 0;
    }
    EXPECT_TRUE(columns <= 80 || a_line_alone(l, dir))
        << columns << " columns: " << l << "\n"
        << o.out;
  }
  const std::string status = "; status " + std::to_string(o.status);
  const std::string& last = lines.back();
  // The size is compared first because the subtraction would wrap on a line shorter than the
  // status.
  EXPECT_TRUE(
      starts(last, "State: ") && last.size() >= status.size() &&
      last.compare(last.size() - status.size(), status.size(), status) == 0)
      << o.out;
  if (!plan) {
    // Walks the blocks in this order, skipping absent ones. i stops at the first line that fits no
    // remaining heading, so it equals the number of lines the verdicts take.
    std::size_t i = 0;
    for (const char* head :
         {"Cannot verify:", "Users:", "Catalogue:", "Problem:", "Next:"})
      while (i < lines.size() && starts(lines[i], head))
        i = end_of(lines, i);
    EXPECT_LE(i, 24u) << o.out;
    return;
  }
  std::size_t state = 0;
  while (state < lines.size() && !starts(lines[state], "State: "))
    state++;
  ASSERT_LT(state, lines.size()) << o.out;
  // Without a semicolon find gives npos and the whole line is compared.
  EXPECT_EQ(last.substr(0, last.find(';')),
            lines[state].substr(0, lines[state].find(';')))
      << o.out;
  // blockers starts past the end, so a missing Blockers line fails the order check below.
  std::size_t counts = state, blockers = lines.size();
  for (; counts < lines.size() && !starts(lines[counts], "Counts: "); counts++)
    if (starts(lines[counts], "Blockers: "))
      blockers = counts;
  ASSERT_LT(counts, lines.size()) << o.out;
  EXPECT_LT(blockers, counts) << o.out;
  EXPECT_LE(end_of(lines, counts), 24u) << o.out;
}
