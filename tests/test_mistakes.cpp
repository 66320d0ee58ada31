// The operator's plausible mistakes: a second run, the other program, an
// installation that is already upgraded. None of them changes a file or
// claims a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "harness.h"
#include "installation.h"

namespace {

const char kDate[] = "ZEMTEST_DATE=2026-12-22";
const char kAction[] = "wave\nYou wave.\n%s waves.\n%s waves at %t.\n";
const char kTalk[] = "say\nYou say\n%s says\n%s says to %t\n";

const char* exe(bool old) {
  return old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE;
}

std::map<std::string, Bytes> contents(const Scratch& s) {
  std::map<std::string, Bytes> m;
  for (const auto& n : s.names())
    m[n] = s.read(n);
  return m;
}

std::string refusal(bool old) {
  return old ? kOldBanner + std::string(
                                "\nUSERS.ZEM is already a ZEM v1.81wb "
                                "user file!!\n\n")
             : kPrvBanner + std::string(
                                "\nUSERS.ZEM is already a ZEM v1.81wb "
                                "user file!\n\n");
}

// Each program run on what a complete run of either program left.
TEST(Mistakes, AnUpgradedInstallationIsRefusedAndKeptAsItIs) {
  for (bool first : {true, false})
    for (bool second : {true, false}) {
      std::string what = std::string(first ? "oldtocur" : "prvtocur") +
                         " then " + (second ? "oldtocur" : "prvtocur");
      Scratch s;
      if (first) {
        s.write("ACTION.ZEM", kAction);
        s.write("TALKTYPE.ZEM", kTalk);
        s.write("USERS.ZEM",
                old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b'));
      } else {
        s.write("USERS.ZEM", previous_users(2, '?'));
      }
      ASSERT_EQ(run_program(exe(first), s.dir(), {.env = {kDate}}).status, 0)
          << what;
      const auto before = contents(s);
      Outcome r =
          run_program(exe(second), s.dir(), {.input = "y", .env = {kDate}});
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(visible(r.out), visible(console(refusal(second)))) << what;
      EXPECT_EQ(contents(s), before) << what;
    }
}

// At the record limit the file is still recognised; a 1.80wb file whose
// records merely carry the mark is no 1.81wb file.
TEST(Mistakes, TheLookAtUSERSZEMIsExact) {
  Scratch full;
  Bytes one = current_user("ann", "Ann", 'a', 2026, 12, 22);
  Bytes users;
  users.reserve(one.size() * 32767);
  for (int i = 0; i < 32767; i++)
    users += one;
  full.write("USERS.ZEM", users);
  for (bool old : {true, false}) {
    Outcome r = run_program(exe(old), full.dir(), {.env = {kDate}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(visible(r.out), visible(console(refusal(old))));
    EXPECT_EQ(full.names(), std::vector<std::string>{"USERS.ZEM"});
  }

  Scratch marked;
  const Bytes prev = previous_users(4, '?');
  marked.write("USERS.ZEM", prev);
  Outcome r = run_program(exe(false), marked.dir(), {.env = {kDate}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out), visible(console(kPrvBanner + prv_users_console(4) +
                                            swap_console(false))));
  EXPECT_EQ(marked.read("USERS.OLD"), prev);
  EXPECT_EQ(marked.read("USERS.ZEM").size(), 4u * 2048);
}

// Each program refuses a file that the evidence names as the other's
// layout, before it asks or changes anything; the escape an operator who
// knows better takes then lets it run.
TEST(Mistakes, EachProgramRefusesTheOtherProgramsLayout) {
  const char* const kNone = nullptr;
  const struct {
    const char* what;
    Bytes users;
    bool sources;
    const char* old_refusal;  // oldtocur's words, kNone where it goes on
    const char* prv_refusal;
  } cases[] = {
      {"b: every record holds the mark", previous_users(3, '?'), false,
       "USERS.ZEM is a ZEM v1.80wb user file (b: every record holds the "
       "mark): run PRVTOCUR",
       kNone},
      {"d: 1.80wb beside the sources of its 1.0x days", previous_users(3, 'x'),
       true,
       "USERS.ZEM is a ZEM v1.80wb user file (d: its length is whole "
       "1024-byte records only): run PRVTOCUR",
       kNone},
      {"d: 1.0x", old_users(3), false, kNone,
       "USERS.ZEM is a ZEM v1.0x user file (d: its length is whole 787-byte "
       "records only): run OLDTOCUR"},
      {"c: both sizes fit, the sources beside it", old_users(1024), true, kNone,
       "USERS.ZEM is a ZEM v1.0x user file (c: ACTION.ZEM or TALKTYPE.ZEM is "
       "beside it): run OLDTOCUR"},
      {"e: both sizes fit, nothing else tells", old_users(1024), false, kNone,
       kNone},
  };
  for (const auto& c : cases)
    for (bool old : {true, false}) {
      const std::string what =
          std::string(c.what) + (old ? ", oldtocur" : ", prvtocur");
      Scratch s;
      if (c.sources) {
        s.write("ACTION.ZEM", kAction);
        s.write("TALKTYPE.ZEM", kTalk);
      }
      s.write("USERS.ZEM", c.users);
      const auto before = contents(s);
      Outcome r =
          run_program(exe(old), s.dir(), {.input = "y", .env = {kDate}});
      const char* refusal = old ? c.old_refusal : c.prv_refusal;
      if (refusal == kNone) {
        // Without its sources oldtocur builds no catalogue: status 1.
        EXPECT_EQ(r.status, old && !c.sources ? 1 : 0) << what;
        EXPECT_EQ(s.read("USERS.OLD"), c.users) << what;
        continue;
      }
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(
          visible(r.out),
          visible(console((old ? kOldBanner : kPrvBanner) + std::string("\n") +
                          refusal + (old ? "!!" : "!") + "\n\n")))
          << what;
      EXPECT_EQ(contents(s), before) << what;
    }
}

// The escapes the manual pages give: the sources moved out of the way,
// and a damaged file's trailing piece cut after a copy is put aside.
TEST(Mistakes, TheEscapesFromARefusalLetTheRightProgramRun) {
  Scratch sources;
  sources.write("ACTION.ZEM", kAction);
  sources.write("TALKTYPE.ZEM", kTalk);
  // 787 records of 1024 bytes are 1024 records of 787: both sizes fit.
  sources.write("USERS.ZEM", previous_users(787, 'x'));
  ASSERT_EQ(run_program(exe(false), sources.dir(), {.env = {kDate}}).status, 1);
  std::filesystem::remove(sources.path("ACTION.ZEM"));
  std::filesystem::remove(sources.path("TALKTYPE.ZEM"));
  EXPECT_EQ(run_program(exe(false), sources.dir(), {.env = {kDate}}).status, 0);
  EXPECT_EQ(sources.read("USERS.OLD"), previous_users(787, 'x'));

  // One 1.0x user and a piece of 237 bytes: 1,024 bytes, a 1.80wb length.
  Scratch damaged;
  damaged.write("ACTION.ZEM", kAction);
  damaged.write("TALKTYPE.ZEM", kTalk);
  const Bytes users = old_user("ann", "Ann", 'a') + Bytes(237, 'p');
  damaged.write("USERS.ZEM", users);
  ASSERT_EQ(run_program(exe(true), damaged.dir(), {.env = {kDate}}).status, 1);
  damaged.write("USERS.ZEM.copy", users);
  damaged.set_length("USERS.ZEM", 787);
  EXPECT_EQ(run_program(exe(true), damaged.dir(), {.env = {kDate}}).status, 0);
  EXPECT_EQ(damaged.read("USERS.ZEM"),
            current_user("ann", "Ann", 'a', 2026, 12, 22));
  EXPECT_EQ(damaged.read("USERS.ZEM.copy"), users);
}

}  // namespace
