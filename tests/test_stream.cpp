#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "scratch.h"
#include "seam.h"
#include "stream.h"

namespace {

// Longer than a stream's buffer, so that some positions lie past it.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i++)
    s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

struct SeekCase {
  std::uint32_t at;
  std::size_t size;
  std::size_t got;  // bytes the read gets from there
};

// One stream taken through the cases in order: inside what is buffered,
// back, far past it, and beyond the end of the file.
TEST(InStream, ReadsWhatStandsAtEachPosition) {
  const std::size_t len = 200000;
  const std::string data = pattern(len);
  Scratch s;
  s.write("in", data);
  const SeekCase cases[] = {
      {0, 10, 10},     {5, 3, 3},     {70000, 100, 100},
      {69990, 20, 20}, {0, 4, 4},     {199990, 20, 10},
      {250000, 16, 0}, {65535, 2, 2}, {131072, 65536, 65536},
  };
  InStream in;
  ASSERT_TRUE(in.open(s.path("in").c_str()));
  for (const auto& c : cases) {
    std::string buf(c.size, '\0');
    std::size_t got = 99;
    ASSERT_TRUE(in.seek(c.at)) << c.at;
    ASSERT_TRUE(in.read(buf.data(), c.size, &got)) << c.at;
    ASSERT_EQ(got, c.got) << c.at;
    EXPECT_EQ(buf.substr(0, got), c.got ? data.substr(c.at, c.got) : "")
        << c.at;
  }
  EXPECT_TRUE(in.close());
}

int failing_write = 0;  // the write call that fails, counted from 1
int writes = 0;
int fail_write(os::Op op) {
  return op == os::Op::write && ++writes == failing_write ? EIO : 0;
}

enum class Step { write_big, write_small, seek_far, finish, discard };

struct OutCase {
  const char* name;
  int failing_write;  // 0: none
  std::vector<Step> steps;
  std::vector<bool> results;  // of each step
  std::size_t file_size;      // what reached the file
};

// A write that fails sticks: every later write and the finish report it,
// even when the system would take them again.
TEST(OutStream, AFailureSticksUntilTheEnd) {
  const std::size_t big = 70000;  // more than the buffer
  const OutCase cases[] = {
      {"clean",
       0,
       {Step::write_big, Step::write_small, Step::finish},
       {true, true, true},
       big + 5},
      {"the drain of a full buffer fails",
       1,
       {Step::write_big, Step::write_small, Step::finish},
       {false, false, false},
       0},
      {"the last drain fails",
       2,
       {Step::write_big, Step::write_small, Step::finish},
       {true, true, false},
       65536},
      {"a seek that drains fails",
       1,
       {Step::write_small, Step::seek_far, Step::write_small, Step::finish},
       {true, false, false, false},
       0},
      {"a seek leaves a hole",
       0,
       {Step::write_small, Step::seek_far, Step::write_small, Step::finish},
       {true, true, true, true},
       100005},
      {"discard drops what is buffered",
       0,
       {Step::write_small, Step::discard},
       {true, true},
       0},
  };
  for (const auto& c : cases) {
    Scratch s;
    OutStream out;
    ASSERT_TRUE(out.open(s.path("out").c_str())) << c.name;
    failing_write = c.failing_write;
    writes = 0;
    os::set_fault_hook(fail_write);
    const std::string data = pattern(big);
    for (std::size_t i = 0; i < c.steps.size(); i++) {
      bool ok = true;
      switch (c.steps[i]) {
        case Step::write_big:
          ok = out.write(data.data(), big);
          break;
        case Step::write_small:
          ok = out.write("12345", 5);
          break;
        case Step::seek_far:
          ok = out.seek(100000);
          break;
        case Step::finish:
          ok = out.finish();
          break;
        case Step::discard:
          out.discard();
          ok = !out.is_open();
          break;
      }
      EXPECT_EQ(ok, c.results[i]) << c.name << ", step " << i;
    }
    os::set_fault_hook(nullptr);
    EXPECT_FALSE(out.is_open()) << c.name;
    EXPECT_EQ(s.read("out").size(), c.file_size) << c.name;
  }
}

}  // namespace
