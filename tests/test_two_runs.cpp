// Two runs that share no lock (two machines on one shared folder, whose
// locks the file server does not pass on), and a hand that replaces
// USERS.ZEM while a run waits: whatever the interleaving, the original
// users are whole under some name, at most one run ends with status 0,
// and a run that does swaps in the exact conversion of the file it
// replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "harness.h"
#include "installation.h"

namespace {

const char kNoLock[] = "ZEMTEST_NOLOCK=1";
const char kAnswer[] = "n";  // ACTIONS.ZEM is kept: the question is asked

// The installation both runs meet: a catalogue already built, so that
// oldtocur asks its question, and an older backup for the swap to delete.
void lay_out(const Scratch& s, const Bytes& users) {
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  s.write("ACTIONS.ZEM", "kept catalogue");
  s.write("USERS.OLD", "older backup");
  s.write("USERS.ZEM", users);
}

// What a run alone makes of users.
Bytes converted(const Bytes& users, const char* answer = kAnswer) {
  Scratch s;
  lay_out(s, users);
  Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                          {.input = answer, .env = {kProbeDate}});
  EXPECT_EQ(r.status, 0);
  return s.read("USERS.ZEM");
}

// Runs oldtocur in dir, holding no lock (unless locks), and stops it just
// before the call pause_at ("rename:2") until meanwhile has been done.
Outcome run_interrupted(const std::string& dir, const std::string& pause_at,
                        const std::function<void()>& meanwhile,
                        const char* answer = kAnswer, bool locks = false) {
  Scratch side;
  Outcome first;
  std::thread t([&] {
    std::vector<std::string> env = {
        kProbeDate, "ZEMTEST_PAUSE=" + pause_at + ":" + side.path("go")};
    if (!locks)
      env.push_back(kNoLock);
    first = run_program(OLDTOCUR_PROBE_EXE, dir, {.input = answer, .env = env});
  });
  for (int waited = 0; !side.has("go.paused") && waited < 30000; waited++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(side.has("go.paused")) << pause_at;
  meanwhile();
  side.write("go", "");
  t.join();
  return first;
}

// The console of a run that converts three users after its question.
std::string console_of(bool killed, bool cant) {
  return kOldBanner +
         std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n") +
         users_console(3) + swap_console(killed, cant, cant);
}

// What the two runs print and end with, and whether the first run's
// USERS.NEW stays behind.
struct Expected {
  int first_status;
  std::string first_console;
  int second_status;
  std::string second_console;
  bool new_left;
};

TEST(TwoRuns, NoInterleavingLosesTheUsersOrEndsBothWithSuccess) {
  const Bytes users = old_users(3);
  const Bytes conversion = converted(users);
  const std::string cant_open_new =
      kOldBanner +
      std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n") +
      "Converting old style USERS.ZEM:  0    \nCan't open USERS.NEW!!\n\n";
  const Expected second_swaps = {1, console_of(false, true), 0,
                                 console_of(true, false), false};
  const struct {
    const char* what;
    const char* pause_at;  // where the first run waits for the second
    Expected e;
    // Windows keeps the name of a file open for writing from the second
    // run: it cannot write USERS.NEW, and the first run completes.
    std::optional<Expected> windows = std::nullopt;
  } cases[] = {
      {"at the question",
       "watch:1",
       {1, console_of(false, true), 0, console_of(true, false), true}},
      {"in the user stage", "write:1", second_swaps,
       Expected{0, console_of(true, false), 1, cant_open_new, false}},
      {"before the older backup is deleted", "remove:1", second_swaps},
      {"before the first rename",
       "rename:1",
       {1, console_of(true, true), 0, console_of(false, false), false}},
      {"between the renames",
       "rename:2",
       {0, console_of(true, false), 1,
        kOldBanner +
            std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n") +
            "Converting old style USERS.ZEM:  0    \nCan't open "
            "USERS.ZEM!!\n\n",
        false}},
  };
  for (const auto& c : cases) {
    const Expected& e = console_uses_crlf() && c.windows ? *c.windows : c.e;
    Scratch s;
    lay_out(s, users);
    Outcome second;
    Outcome first = run_interrupted(s.dir(), c.pause_at, [&] {
      second = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                           {.input = kAnswer, .env = {kProbeDate}});
    });
    EXPECT_EQ(first.status, e.first_status) << c.what;
    EXPECT_EQ(visible(first.out), visible(console(e.first_console))) << c.what;
    EXPECT_EQ(second.status, e.second_status) << c.what;
    EXPECT_EQ(visible(second.out), visible(console(e.second_console)))
        << c.what;
    EXPECT_EQ(s.read("USERS.OLD"), users) << c.what;
    EXPECT_EQ(s.read("USERS.ZEM"), conversion) << c.what;
    EXPECT_EQ(s.has("USERS.NEW"), e.new_left) << c.what;
    if (e.new_left) {
      EXPECT_EQ(s.read("USERS.NEW"), conversion) << c.what;
    }
  }
}

// USERS.ZEM moved aside and another file put in its place while the run
// waits, at its question or once the swap has begun: the run converts the
// file it opened, and must not swap that conversion in over the other
// file's name.
TEST(TwoRuns, AUSERSZEMReplacedWhileTheRunWaitsIsNotSwappedOut) {
  const Bytes users = old_users(3), other = old_users(2);
  const struct {
    const char* what;
    const char* pause_at;
    bool killed;  // the older backup was deleted before the hand came
  } cases[] = {
      {"at the question", "watch:1", false},
      {"before the first rename", "rename:1", true},
  };
  for (const auto& c : cases) {
    Scratch s;
    lay_out(s, users);
    Outcome r = run_interrupted(s.dir(), c.pause_at, [&] {
      std::filesystem::rename(s.path("USERS.ZEM"), s.path("ORIGINAL"));
      s.write("USERS.ZEM", other);
    });
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(console_of(c.killed, true))))
        << c.what;
    EXPECT_EQ(s.read("ORIGINAL"), users) << c.what;
    EXPECT_EQ(s.read("USERS.ZEM"), other) << c.what;
    EXPECT_EQ(s.read("USERS.OLD"), c.killed ? "<absent>" : "older backup")
        << c.what;
    EXPECT_EQ(s.read("USERS.NEW"), converted(users)) << c.what;
  }
}

// USERS.ZEM written in place while the run waits, at its question or in
// its catalogue stage, after the guard has looked at it: the run converts
// the file as it is when the user stage reads it, and refuses it as the
// guard would where it is no longer a file of 1.0x.
TEST(TwoRuns, AUSERSZEMWrittenInPlaceWhileTheRunWaitsIsReadAsItIsThen) {
  const Bytes users = old_users(3);
  // Record 1's texts changed, the length the same.
  const Bytes changed = users.substr(0, 787) + old_user("zed", "Zed", 'z') +
                        users.substr(2 * 787);
  const Bytes upgraded = current_user("ann", "Ann", 'a', 2026, 12, 22) +
                         current_user("bob", "Bob", 'b', 2026, 12, 22);
  const Bytes previous = previous_users(3, '?');
  const std::string asked =
      kOldBanner + std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? ");
  const std::string refused = "Converting old style USERS.ZEM:  0    \n";
  const struct {
    const char* what;
    const char* pause_at;
    const char* answer;
    const Bytes& now;     // USERS.ZEM as the hand leaves it
    std::string refusal;  // "": the run converts now
  } cases[] = {
      {"texts changed at the question", "watch:1", "n", changed, ""},
      {"texts changed in the catalogue stage", "open:3", "y", changed, ""},
      {"upgraded at the question", "watch:1", "n", upgraded,
       "USERS.ZEM is already a ZEM v1.81wb user file (a: its records hold "
       "the mark at byte 925, not at 1949)!!"},
      {"1.80wb in the catalogue stage", "open:3", "y", previous,
       "USERS.ZEM is a ZEM v1.80wb user file (b: every record holds the "
       "mark): run PRVTOCUR!!"},
  };
  for (const auto& c : cases) {
    Scratch s;
    lay_out(s, users);
    Outcome r = run_interrupted(
        s.dir(), c.pause_at,
        [&] {
          std::fstream f(s.path("USERS.ZEM"),
                         std::ios::in | std::ios::out | std::ios::binary);
          f.write(c.now.data(), static_cast<std::streamsize>(c.now.size()));
          f.close();
          if (c.now.size() < users.size())
            std::filesystem::resize_file(s.path("USERS.ZEM"), c.now.size());
        },
        c.answer);
    const bool y = c.answer[0] == 'y';
    const std::string before =
        asked + (y ? "Y\n" + catalogue_console(2, 1) : std::string("N\n\n"));
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(visible(r.out), visible(console(before + users_console(3) +
                                                swap_console(true))))
          << c.what;
      EXPECT_EQ(s.read("USERS.ZEM"), converted(c.now, c.answer)) << c.what;
      EXPECT_EQ(s.read("USERS.OLD"), c.now) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(visible(r.out),
                visible(console(before + refused + c.refusal + "\n\n")))
          << c.what;
      EXPECT_EQ(s.read("USERS.ZEM"), c.now) << c.what;
      EXPECT_EQ(s.read("USERS.OLD"), "older backup") << c.what;
    }
    EXPECT_FALSE(s.has("USERS.NEW")) << c.what;
  }
}

}  // namespace

namespace {

// The guard opens USERS.ZEM, then locks it: a file put under the name in
// between is seen by the look after the lock, and the run locks and
// converts the file that has the name, not the one it first opened.
TEST(TwoRuns, AUSERSZEMReplacedBetweenTheGuardsLooksIsTheOneConverted) {
  const Bytes users = old_users(3), other = old_users(4);
  Scratch s;
  lay_out(s, users);
  s.write("USERS.TMP", other);
  // The first lock is the directory's, the second that of USERS.ZEM.
  std::error_code kept;
  Outcome r = run_interrupted(
      s.dir(), "lock:2",
      [&] {
        std::filesystem::rename(s.path("USERS.TMP"), s.path("USERS.ZEM"), kept);
      },
      kAnswer, true);
  if (kept)
    GTEST_SKIP() << "this system keeps the name of a file that is open";
  EXPECT_EQ(r.status, 0) << visible(r.out);
  EXPECT_EQ(s.read("USERS.OLD"), other);
  EXPECT_EQ(s.read("USERS.ZEM"), converted(other));
}

}  // namespace
