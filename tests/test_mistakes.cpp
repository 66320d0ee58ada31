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

// The help as the operator reads it, with this system's word for a
// directory.
std::string usage(bool old) {
  const std::string dir = directory_word();
  if (old)
    return "Usage: oldtocur [--layout=1.0x]\n"
           "Upgrades the ZEM v1.0x installation in the current " +
           dir +
           " to v1.81wb:\n"
           "builds ACTIONS.ZEM from ACTION.ZEM and TALKTYPE.ZEM, converts "
           "the users\n"
           "of USERS.ZEM to USERS.NEW and puts it in place, keeping the "
           "former\n"
           "file as USERS.OLD. Run it once, there, after a backup; zemdump "
           "--plan\n"
           "tells first what it will do.\n"
           "\n"
           "  --layout=1.0x  take USERS.ZEM as a ZEM v1.0x user file, "
           "whatever its\n"
           "                 records say: a wrong word garbles every user\n"
           "  -h, --help     show this help\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 the upgrade is complete, 1 it is not (the "
           "messages say\n"
           "why), 2 usage error.\n";
  return "Usage: prvtocur [--layout=1.80wb]\n"
         "Upgrades the ZEM v1.80wb installation in the current " +
         dir +
         " to v1.81wb:\n"
         "widens the users of USERS.ZEM to USERS.NEW and puts it in place,\n"
         "keeping the former file as USERS.OLD. Run it once, there, after a\n"
         "backup; zemdump --plan tells first what it will do.\n"
         "\n"
         "  --layout=1.80wb  take USERS.ZEM as a ZEM v1.80wb user file, "
         "whatever\n"
         "                   its records say: a wrong word garbles every "
         "user\n"
         "  -h, --help       show this help\n"
         "  --version        show the version\n"
         "\n"
         "Exit status: 0 the upgrade is complete, 1 it is not (the messages "
         "say\n"
         "why), 2 usage error.\n";
}

// An installation of the layout that oldtocur (old) or prvtocur reads.
void lay_out(const Scratch& s, bool old) {
  if (old) {
    s.write("ACTION.ZEM", kAction);
    s.write("TALKTYPE.ZEM", kTalk);
    s.write("USERS.ZEM",
            old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b'));
  } else {
    s.write("USERS.ZEM", previous_users(2, 'x'));
  }
}

// Run from inside one installation and given the path of another, each
// program answers a help request, its version and every word but its
// own layout's before it looks at either; that word alone runs it, and
// it says so first.
TEST(Mistakes, ArgumentsAreAnsweredOrRefusedBeforeAnythingChanges) {
  for (bool old : {true, false}) {
    const std::string name = old ? "oldtocur" : "prvtocur";
    const std::string own = old ? "--layout=1.0x" : "--layout=1.80wb";
    const std::string others = old ? "--layout=1.80wb" : "--layout=1.0x";
    const std::string refusal =
        name +
        " takes no arguments: it upgrades the installation in the current " +
        directory_word() + "; cd to it and run " + name + " alone\n";
    Scratch there;
    lay_out(there, old);
    const bool slash = slash_asks_help();
    const struct {
      std::vector<std::string> args;
      int status;
      std::string out, err;
    } cases[] = {
        {{"-h"}, 0, usage(old), ""},
        {{"--help"}, 0, usage(old), ""},
        {{"--version"}, 0, name + " " ZEM_VERSION "\n", ""},
        {{"/?"}, slash ? 0 : 2, slash ? usage(old) : "", slash ? "" : refusal},
        {{others},
         2,
         "",
         name + ": " + others + ": a ZEM v" + (old ? "1.80wb" : "1.0x") +
             " user file is upgraded by " + (old ? "prvtocur" : "oldtocur") +
             ": run " + (old ? "prvtocur " : "oldtocur ") + others +
             " instead\n"},
        {{host_path(there.dir())}, 2, "", refusal},
        {{"-y"}, 2, "", refusal},
        {{""}, 2, "", refusal},
        {{"--layout=1.81wb"}, 2, "", refusal},
        {{"--help", "-y", "USERS.ZEM"}, 2, "", refusal},
        {{own, own}, 2, "", refusal},
    };
    for (const auto& c : cases) {
      const std::string what = name + " " + c.args[0];
      Scratch here;
      lay_out(here, old);
      const auto before_here = contents(here), before_there = contents(there);
      Outcome r = run_program(old ? OLDTOCUR_EXE : PRVTOCUR_EXE, here.dir(),
                              {.input = "y", .args = c.args});
      EXPECT_EQ(r.status, c.status) << what;
      EXPECT_EQ(r.out, console(c.out)) << what;
      EXPECT_EQ(r.err, console(c.err)) << what;
      EXPECT_EQ(contents(here), before_here) << what;
      EXPECT_EQ(contents(there), before_there) << what;
    }

    Scratch here;
    lay_out(here, old);
    const Bytes users = here.read("USERS.ZEM");
    Outcome r = run_program(exe(old), here.dir(),
                            {.input = "y", .env = {kDate}, .args = {own}});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(visible(r.out),
              visible(console(old ? kOldBanner + catalogue_console(1, 1) +
                                        users_console(2) + swap_console(false)
                                  : kPrvBanner + prv_users_console(2) +
                                        swap_console(false))))
        << name;
    EXPECT_EQ(r.err,
              console(name + ": " + own + ": USERS.ZEM is taken as a ZEM v" +
                      (old ? "1.0x" : "1.80wb") +
                      " user file, whatever its records say\n"))
        << name;
    EXPECT_EQ(here.read("USERS.OLD"), users) << name;
  }
}

// A help or a version that does not reach standard output is no answer.
TEST(Mistakes, AnAnswerThatCannotBeWrittenIsAFailure) {
  if (!output_faults())
    GTEST_SKIP() << "standard output cannot be made to fail here";
  for (bool old : {true, false})
    for (const char* arg : {"--help", "--version"}) {
      const std::string name = old ? "oldtocur" : "prvtocur";
      Scratch s;
      lay_out(s, old);
      const auto before = contents(s);
      Outcome r = run_program(old ? OLDTOCUR_EXE : PRVTOCUR_EXE, s.dir(),
                              {.args = {arg}, .output = Output::full_disk});
      EXPECT_EQ(r.status, 1) << name << " " << arg;
      EXPECT_EQ(r.err, name + ": cannot write to standard output\n")
          << name << " " << arg;
      EXPECT_EQ(contents(s), before) << name << " " << arg;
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
