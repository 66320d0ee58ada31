// What reaches the disk, and in which order, seen at the system calls
// themselves through strace: each file the run writes is written out in
// full, then synced, then closed; and after the renames of the swap the
// directory itself is synced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "installation.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

struct Call {
  std::string name;  // "write", "fsync", ...
  std::string args;
  long result;
};

std::vector<Call> read_trace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream f(path);
  std::string line;
  static const std::regex call(R"(^(\w+)\((.*)\)\s+= (-?\d+).*$)");
  std::smatch m;
  while (std::getline(f, line))
    if (std::regex_match(line, m, call))
      calls.push_back({m[1], m[2], std::stol(m[3])});
  return calls;
}

bool opens(const Call& c, const std::string& name) {
  return c.name == "openat" && c.result >= 0 &&
         c.args.find("\"" + name + "\"") != std::string::npos;
}

bool on_fd(const Call& c, const char* name, long fd) {
  return c.name == name && c.args.rfind(std::to_string(fd), 0) == 0 &&
         (c.args.size() == std::to_string(fd).size() ||
          c.args[std::to_string(fd).size()] == ',');
}

// Checks that name, once opened for writing, gets all its writes, then
// its fsync, then its close, each succeeding.
void expect_written_synced_closed(const std::vector<Call>& calls,
                                  const std::string& name) {
  std::size_t at = 0;
  while (at < calls.size() &&
         !(opens(calls[at], name) &&
           calls[at].args.find("O_WRONLY") != std::string::npos))
    at++;
  ASSERT_LT(at, calls.size()) << name << " never opened for writing";
  // Always a new file of the run's own, never one that was there.
  for (const char* flag : {"O_CREAT", "O_EXCL", "O_NOFOLLOW"})
    EXPECT_NE(calls[at].args.find(flag), std::string::npos) << calls[at].args;
  EXPECT_NE(calls[at].args.find(", 0600"), std::string::npos) << calls[at].args;
  const long fd = calls[at].result;
  long last_write = -1, sync = -1, close = -1;
  for (std::size_t i = at + 1; i < calls.size() && close < 0; i++) {
    if (on_fd(calls[i], "write", fd))
      last_write = static_cast<long>(i);
    else if (on_fd(calls[i], "fsync", fd) && sync < 0)
      sync = static_cast<long>(i);
    else if (on_fd(calls[i], "close", fd))
      close = static_cast<long>(i);
  }
  EXPECT_GE(last_write, 0) << name << ": nothing written";
  EXPECT_GT(sync, last_write) << name << ": synced before its last write";
  EXPECT_GT(close, sync) << name << ": closed before it was synced";
}

// Checks that a directory descriptor opened after the last rename of the
// swap is synced.
void expect_directory_synced_after_swap(const std::vector<Call>& calls) {
  std::size_t at = calls.size();
  for (std::size_t i = 0; i < calls.size(); i++)
    if (calls[i].name.rfind("rename", 0) == 0 && calls[i].result == 0 &&
        calls[i].args.find("\"USERS.NEW\"") != std::string::npos &&
        calls[i].args.find("\"USERS.ZEM\"") != std::string::npos)
      at = i;
  ASSERT_LT(at, calls.size()) << "no rename of the swap";
  for (std::size_t i = at + 1; i < calls.size(); i++) {
    if (!(opens(calls[i], ".") &&
          calls[i].args.find("O_DIRECTORY") != std::string::npos))
      continue;
    for (std::size_t j = i + 1; j < calls.size(); j++)
      if (on_fd(calls[j], "fsync", calls[i].result)) {
        EXPECT_EQ(calls[j].result, 0);
        return;
      }
  }
  ADD_FAILURE() << "the directory is not synced after the swap";
}

const char kStrace[] = "/usr/bin/strace";

bool have_strace() { return std::ifstream(kStrace).good(); }

TEST(SystemCalls, EachFileIsWrittenThenSyncedThenClosedAndTheSwapSynced) {
  if (!have_strace())
    GTEST_SKIP() << "strace is not installed";
  for (bool old : {true, false}) {
    Scratch s, side;
    Bytes users;
    for (int i = 0; i < 200; i++) {
      std::string name = std::string("u").append(std::to_string(i));
      if (old) {
        users += old_user(name, "User " + name);
      } else {
        users += previous_users(1, 'x');
      }
    }
    s.write("USERS.ZEM", users);
    if (old) {
      s.write("ACTION.ZEM", kTwoActions);
      s.write("TALKTYPE.ZEM", kOneTalkType);
    }
    const std::string trace = side.path("trace");
    Outcome r = run_program(
        kStrace, s.dir(),
        // The leak checker of a sanitized build cannot work under ptrace.
        {.env = {kProbeDate, "ASAN_OPTIONS=detect_leaks=0"},
         .args = {"-qq", "-o", trace, "-e",
                  "trace=openat,write,fsync,fdatasync,syncfs,close,rename,"
                  "renameat,renameat2",
                  old ? OLDTOCUR_EXE : PRVTOCUR_EXE}});
    ASSERT_EQ(r.status, 0) << visible(r.out) << r.err;
    const std::vector<Call> calls = read_trace(trace);
    expect_written_synced_closed(calls, "USERS.NEW");
    if (old)
      expect_written_synced_closed(calls, "ACTIONS.NEW");
    expect_directory_synced_after_swap(calls);
  }
}

bool asks_length(const Call& c, long fd) {
  return (c.name == "fstat" || c.name == "newfstatat") &&
         c.args.rfind(std::to_string(fd) + ",", 0) == 0;
}

// How often a run asks for the length of USERS.ZEM through the descriptor
// the user stage reads: in all, and while a read lease holds.
struct Lengths {
  long asked = 0;
  long leased = -1;       // -1: no lease was taken
  bool released = false;  // the lease given up before the close
};

Lengths users_lengths(const std::vector<Call>& calls) {
  long fd = -1;  // the last USERS.ZEM opened for reading
  for (const Call& c : calls)
    if (opens(c, "USERS.ZEM") && c.args.find("O_RDONLY") != std::string::npos &&
        c.args.find("O_PATH") == std::string::npos)
      fd = c.result;
  Lengths l;
  bool under_lease = false;
  for (const Call& c : calls) {
    if (on_fd(c, "fcntl", fd) && c.result == 0 &&
        c.args.find("F_SETLEASE, F_RDLCK") != std::string::npos) {
      under_lease = true;
      l.leased = 0;
    } else if (on_fd(c, "fcntl", fd) &&
               c.args.find("F_SETLEASE, F_UNLCK") != std::string::npos) {
      under_lease = false;
      l.released = true;
    } else if (on_fd(c, "close", fd)) {
      l.released = l.released && !under_lease;
    } else if (asks_length(c, fd)) {
      l.asked++;
      l.leased += under_lease;
    }
  }
  return l;
}

// Under the watch the length of USERS.ZEM is asked for once in the user
// stage, not before every record; where the watch is refused, before
// every record and once more at the end.
TEST(SystemCalls, TheLengthIsAskedOnceWhileTheWatchHolds) {
  if (!have_strace())
    GTEST_SKIP() << "strace is not installed";
  const long records = 200;
  for (bool old : {true, false}) {
    Lengths runs[2];
    for (bool refused : {false, true}) {
      Scratch s, side;
      s.write("USERS.ZEM",
              old ? old_users(records) : previous_users(records, 'x'));
      s.write("ACTIONS.ZEM", "kept");
      const std::string trace = side.path("trace");
      std::vector<std::string> env = {kProbeDate,
                                      "ASAN_OPTIONS=detect_leaks=0"};
      if (refused)
        env.push_back("ZEMTEST_FAULT=watch:1");
      Outcome r = run_program(
          kStrace, s.dir(),
          {.input = "n",
           .env = env,
           .args = {"-qq", "-o", trace, "-e",
                    "trace=openat,fstat,newfstatat,fcntl,close",
                    old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE}});
      ASSERT_EQ(r.status, 0) << visible(r.out) << r.err;
      runs[refused] = users_lengths(read_trace(trace));
    }
    const char* what = old ? "oldtocur" : "prvtocur";
    if (!watches_writers()) {
      EXPECT_EQ(runs[false].asked, runs[true].asked) << what;
      continue;
    }
    // The stage's own length, the pin's look at the file, and the one its
    // mode is copied from.
    EXPECT_EQ(runs[false].leased, 3) << what;
    EXPECT_TRUE(runs[false].released) << what;
    EXPECT_EQ(runs[true].leased, -1) << what;
    // Unwatched, every record's length is asked, and the count's, and
    // that of the stage's look again at the file.
    EXPECT_EQ(runs[true].asked - runs[false].asked, records + 2) << what;
  }
}

// The new users take the old file's owner and mode, but only what differs
// is asked of the system: a filesystem without owners or modes (FAT
// through FUSE) refuses even a call that would change nothing.
TEST(SystemCalls, OnlyAnOwnerOrModeThatDiffersIsSet) {
  if (!have_strace())
    GTEST_SKIP() << "strace is not installed";
  for (int mode : {0600, 0640}) {
    Scratch s, side;
    const Bytes r = previous_users(1, 'x');
    s.write("USERS.ZEM", r);
    fs::permissions(s.path("USERS.ZEM"), static_cast<fs::perms>(mode));
    const std::string trace = side.path("trace");
    Outcome o =
        run_program(kStrace, s.dir(),
                    {.env = {"ASAN_OPTIONS=detect_leaks=0"},
                     .args = {"-qq", "-o", trace, "-e",
                              "trace=fchown,fchmod,chmod,chown", PRVTOCUR_EXE},
                     .umask = 022});
    ASSERT_EQ(o.status, 0) << visible(o.out) << o.err;
    std::vector<std::string> names;
    for (const Call& c : read_trace(trace))
      names.push_back(c.name);
    // The new file is the runner's, 0600 until it takes its mode.
    EXPECT_EQ(names, mode == 0600 ? std::vector<std::string>{}
                                  : std::vector<std::string>{"fchmod"})
        << std::oct << mode;
    EXPECT_EQ(file_mode(s.path("USERS.ZEM")), mode);
  }
}

}  // namespace
