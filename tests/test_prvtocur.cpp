// PRVTOCUR run as the operator runs it, in a fresh directory; the whole
// console output and every file compared to the byte.
#include <gtest/gtest.h>

#include <cerrno>

#include "harness.h"
#include "installation.h"

namespace {

const std::string kExe = PRVTOCUR_EXE;
// Used for the runs that are given ZEMTEST_FAULT, which names a service and which of its calls is
// to fail; the runs of kExe are given no fault.
const std::string kProbe = PRVTOCUR_PROBE_EXE;

const char* const kBanner = kPrvBanner;
// The count fills five columns, "0" and four spaces, which is why five backspaces lead back to its
// start.
const char kStart[] = "\nConverting USERS.ZEM: 0    ";

// A 1.80wb record whose every byte differs from its neighbours', but for
// the zero bytes that end each text and pad its field, as a user's texts
// leave most of their fields, with mark holding the given byte.
Bytes previous_user(int seed, char mark) {
  Bytes r(1024, '\0');
  for (int i = 0; i < 1024; i++)
    r[i] = static_cast<char>((i * 31 + seed * 7) % 251 + 1);
  const auto pad = [&](int from, int to) {
    std::fill(r.begin() + from, r.begin() + to, '\0');
  };
  pad(9, 41);    // text_b
  pad(49, 57);   // text_a
  pad(80, 135);  // text_c
  for (int j = 0; j < 4; j++) {
    pad(138 + 196 * j, 146 + 196 * j);
    for (int k = 0; k < 3; k++)
      pad(154 + 196 * j + 61 * k, 207 + 196 * j + 61 * k);
  }
  r[925] = mark;
  return r;
}

// The expected record: the old 1024 bytes, then 1024 zero bytes, with the mark set whatever byte
// 925 held before.
Bytes widened(const Bytes& prev) {
  Bytes r = prev + Bytes(1024, '\0');
  r[925] = '?';
  return r;
}

// The console of a widening run of n records.
std::string widening_console(long n) {
  // The counter shows 0 to n - 1 while records are converted; then the backspaces let the total be
  // printed over it. With no records the range is 0 to -1, an empty one.
  return kBanner + std::string(kStart) + counter_steps(0, n - 1) +
         "\b\b\b\b\b" + std::to_string(n) + " Users Converted.\n\n";
}

using Names = std::vector<std::string>;

TEST(Prvtocur, WidensEveryRecordAndSwapsTheFileIn) {
  const struct {
    const char* what;
    int records;
    std::size_t piece;  // bytes after the last whole record
    // A file too short for either layout's records is taken for a 1.80wb
    // one on the operator's word alone.
    bool told = false;
  } cases[] = {
      {"empty", 0, 0},
      {"short", 0, 1023, true},
      {"one record", 1, 0},
      {"three and a piece", 3, 500},
  };
  for (const auto& c : cases) {
    Scratch inst;
    Bytes users, want;
    for (int i = 0; i < c.records; i++) {
      Bytes prev = previous_user(i, i == 0 ? '?' : static_cast<char>(i));
      users += prev;
      want += widened(prev);
    }
    users += Bytes(c.piece, 'p');
    inst.write("USERS.ZEM", users);
    Outcome r = run_program(
        kExe, inst.dir(),
        {.args = c.told ? std::vector<std::string>{"--layout=1.80wb"}
                        : std::vector<std::string>{}});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(widening_console(c.records) +
                                              swap_console(false))))
        << c.what;
    EXPECT_EQ(inst.read("USERS.ZEM"), want) << c.what;
    EXPECT_EQ(inst.read("USERS.OLD"), users) << c.what;
    EXPECT_EQ(inst.names(), (Names{"USERS.OLD", "USERS.ZEM"})) << c.what;
    expect_valid_current_file(inst.dir(), "USERS.ZEM");
  }
}

TEST(Prvtocur, ALaterRunCutsALeftoverFileAndReplacesTheBackup) {
  Scratch inst;
  Bytes prev = previous_user(5, 'x');
  inst.write("USERS.ZEM", prev);
  inst.write("USERS.NEW", Bytes(9000, 'n'));
  inst.write("USERS.OLD", "older backup");
  Outcome r = run_program(kExe, inst.dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out),
            visible(console(widening_console(1) + swap_console(true))));
  EXPECT_EQ(inst.read("USERS.ZEM"), widened(prev));
  EXPECT_EQ(inst.read("USERS.OLD"), prev);
}

// The widened users stay in USERS.NEW, and the status says that the
// upgrade did not take place.
TEST(Prvtocur, AFailedSwapEndsWithStatusOne) {
  Scratch inst;
  Bytes prev = previous_user(1, 0);
  inst.write("USERS.ZEM", prev);
  inst.write("USERS.OLD", "read-only backup");
  inst.make_read_only("USERS.OLD");
  Outcome r = run_program(kExe, inst.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(visible(r.out), visible(console(widening_console(1) +
                                            swap_console(false, true, true))));
  EXPECT_EQ(r.err,
            reason_line("USERS.ZEM",
                        "cannot be renamed to USERS.OLD, which could not be "
                        "deleted (it is read-only): " +
                            taken_words()) +
                reason_line("USERS.NEW", "cannot be renamed to USERS.ZEM: " +
                                             taken_words()));
  EXPECT_EQ(inst.read("USERS.ZEM"), prev);
  EXPECT_EQ(inst.read("USERS.NEW"), widened(prev));
  EXPECT_EQ(inst.read("USERS.OLD"), "read-only backup");
}

TEST(Prvtocur, UserFilesThatCannotBeOpenedEndTheRun) {
  {
    Scratch inst;
    Outcome r = run_program(kExe, inst.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        visible(r.out),
        visible(console(kBanner + std::string("\nCan't open USERS.ZEM!\n\n"))));
    EXPECT_EQ(r.err, reason_line("USERS.ZEM", missing_words()));
    EXPECT_EQ(inst.names(), Names{});
  }
  for (bool dir : {false, true}) {
    Scratch inst;
    inst.write("USERS.ZEM", previous_user(1, 0));
    if (dir) {
      inst.make_dir("USERS.NEW");
    } else {
      inst.write("USERS.NEW", "read-only");
      inst.make_read_only("USERS.NEW");
    }
    Outcome r = run_program(kExe, inst.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        visible(r.out),
        visible(console(kBanner + std::string("\nCan't open USERS.NEW!\n\n"))));
    EXPECT_EQ(r.err, reason_line("USERS.NEW", dir ? "it is a directory"
                                                  : "it is read-only"));
    EXPECT_EQ(inst.read("USERS.ZEM"), previous_user(1, 0));
  }
}

TEST(Prvtocur, FailuresStopTheRunAndChangeNothing) {
  Bytes three, many;
  for (int i = 0; i < 3; i++)
    three += previous_user(i, 0);
  for (int i = 0; i < 100; i++)
    many += previous_user(i, 0);
  const struct {
    const char* what;
    Bytes users;
    RunOptions run;
    std::string console;
    std::string err;
  } cases[] = {
      // Standard error, a file here, is held to the same limit.
      {"disk full at once",
       three,
       {.file_size_limit = 0},
       kStart + counter_steps(0, 2) + "\nCan't write USERS.NEW!\n\n",
       ""},
      {"disk full later",
       many,
       {.file_size_limit = 2048 * 40},
       kStart + counter_steps(0, 63) + "\nCan't write USERS.NEW!\n\n",
       reason_line("USERS.NEW", error_words(EFBIG))},
      {"close fails",
       three,
       {.env = {"ZEMTEST_FAULT=close:1"}},
       kStart + counter_steps(0, 2) + "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"sync fails",
       three,
       {.env = {"ZEMTEST_FAULT=sync:1"}},
       kStart + counter_steps(0, 2) + "\nCan't write USERS.NEW!\n\n",
       reason_line("USERS.NEW", error_words(EIO))},
      {"read fails in the look",
       three,
       {.env = {"ZEMTEST_FAULT=read:1"}},
       "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"length fails at once",
       three,
       {.env = {"ZEMTEST_FAULT=length:1"}},
       "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"the length the watch holds fails",
       three,
       {.env = {"ZEMTEST_FAULT=length:2"}},
       "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"length fails midway, unwatched",
       three,
       {.env = {"ZEMTEST_FAULT=watch:1,length:5"}},
       kStart + counter_steps(0, 0) + "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"length fails at the end, unwatched",
       three,
       {.env = {"ZEMTEST_FAULT=watch:1,length:7"}},
       kStart + counter_steps(0, 2) + "\nCan't read USERS.ZEM!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
  };
  // The first length is that of the look that tells whether USERS.ZEM is
  // already upgraded; the second is the stage's first, which the watch
  // holds to the end.
  for (const auto& c : cases) {
    if (c.run.file_size_limit >= 0 && !file_size_limits())
      continue;
    Scratch inst;
    inst.write("USERS.ZEM", c.users);
    inst.write("USERS.OLD", "backup");
    Outcome r = run_program(kProbe, inst.dir(), c.run);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(kBanner + c.console))) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(inst.read("USERS.ZEM"), c.users) << c.what;
    EXPECT_EQ(inst.read("USERS.OLD"), "backup") << c.what;
    EXPECT_EQ(inst.names(), (Names{"USERS.OLD", "USERS.ZEM"})) << c.what;
  }
}

TEST(Prvtocur, AtMost32767Users) {
  for (long records : {32767L, 32768L}) {
    Scratch inst;
    inst.write("USERS.ZEM", "");
    inst.set_length("USERS.ZEM", records * 1024 + 1);
    // Records of zero bytes read as no layout's users: the operator's
    // word takes them for 1.80wb records.
    Outcome r = run_program(kExe, inst.dir(), {.args = {"--layout=1.80wb"}});
    if (records == 32767) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(visible(r.out), visible(console(widening_console(32767) +
                                                swap_console(false))));
      Bytes zeros = Bytes(925, '\0') + "?" + Bytes(1122, '\0');
      Bytes out = inst.read("USERS.ZEM");
      ASSERT_EQ(out.size(), 32767u * 2048);
      EXPECT_EQ(out.substr(0, 2048), zeros);
      EXPECT_EQ(out.substr(out.size() - 2048), zeros);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(
          visible(r.out),
          visible(console(
              kBanner +
              std::string("\nUSERS.ZEM holds more than 32767 users!\n\n"))));
      EXPECT_EQ(inst.names(), Names{"USERS.ZEM"});
    }
  }
}

}  // namespace

namespace {

// The names are swapped but may not survive a power cut: the run says so
// through its status and on standard error, with the console unchanged.
TEST(Prvtocur, ADirectoryThatCannotBeSyncedIsAFailure) {
  Scratch inst;
  Bytes prev = previous_user(2, 'm');
  inst.write("USERS.ZEM", prev);
  Outcome r =
      run_program(kProbe, inst.dir(), {.env = {"ZEMTEST_FAULT=dirsync:1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(visible(r.out),
            visible(console(widening_console(1) + swap_console(false))));
  EXPECT_EQ(r.err, console(kNotSynced));
  // The swap is not undone: the new file and its backup both stay in place.
  EXPECT_EQ(inst.read("USERS.ZEM"), widened(prev));
  EXPECT_EQ(inst.read("USERS.OLD"), prev);
}

}  // namespace
