// The operator's plausible mistakes: a second run, the other program, an
// installation that is already upgraded. None of them changes a file or
// claims a success.
#include <gtest/gtest.h>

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

}  // namespace
