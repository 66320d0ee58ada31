// zemdump --verify against real upgrades: each installation is upgraded
// by the program itself in a scratch directory, then tampered with in one
// way, and the verification must say exactly whether the upgrade is whole
// and, where it is not, the first record, field and offset that differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "harness.h"
#include "installation.h"

namespace {

namespace fs = std::filesystem;

Outcome verify(const Scratch& s, bool json) {
  std::vector<std::string> args = {"--verify"};
  if (json)
    args.push_back("--json");
  args.push_back(s.dir());
  return run_program(ZEMDUMP_EXE, s.dir(), {.args = args});
}

// Five users: one dropped by the rule, one with a text_c longer than
// 1.81wb has room for; a trailing piece; an action name past its limit.
void old_installation(const Scratch& s) {
  Bytes users = old_user("ann", "Ann") + old_user("bob", "Bob") +
                old_user("", "Gone") + old_user("cy", "Cy") +
                old_user("dee", "Dee");
  users.replace(3 * 787 + 57, 70, Bytes(70, 'T'));
  s.write("USERS.ZEM", users + "tail");
  s.write("ACTION.ZEM", std::string(kTwoActions) +
                            "wave_hello\nYou wave.\n%s waves.\n%s waves.\n");
  s.write("TALKTYPE.ZEM", kOneTalkType);
}

void previous_installation(const Scratch& s) {
  Bytes users;
  for (int i = 0; i < 3; i++) {
    Bytes r(1024, static_cast<char>('a' + i));
    r[925] = 'x';
    users += r;
  }
  s.write("USERS.ZEM", users);
}

void poke(const Scratch& s, const char* name, std::size_t at, char c) {
  Bytes b = s.read(name);
  b[at] = c;
  s.write(name, b);
}

struct VerifyCase {
  const char* what;
  bool old;
  std::function<void(const Scratch&)> tamper;
  int status;
  std::string summary;      // the first line
  std::string json = "";    // the whole JSON, where given
  RunOptions run = {};      // of the upgrade
  std::string input = "y";  // at the question
};

TEST(Verify, SaysWhetherTheUpgradeIsWholeAndWhereNot) {
  const std::string old_whole =
      "USERS.ZEM holds all 5 users of USERS.OLD as the upgrade converts them: "
      "1 dropped by the rule, 1 with texts cut; ACTIONS.ZEM is the catalogue "
      "of ACTION.ZEM and TALKTYPE.ZEM";
  const std::string same_cat =
      "; ACTIONS.ZEM is the catalogue of ACTION.ZEM and TALKTYPE.ZEM";
  const std::string not_cat =
      "; ACTIONS.ZEM is not the catalogue of ACTION.ZEM and TALKTYPE.ZEM";
  auto differs = [&](const std::string& first, long n = 1) {
    return "USERS.ZEM is not what the upgrade makes of USERS.OLD: " +
           std::to_string(n) +
           (n == 1 ? " record differs" : " records differ") +
           ", the first at " + first + same_cat;
  };
  const VerifyCase cases[] = {
      {"a clean 1.0x upgrade", true, nullptr, 0, old_whole,
       "{\"verified\":true,\"target\":\"USERS.ZEM\",\"interrupted\":false,"
       "\"layout_old\":\"1.0x\",\"users_old\":5,\"users_new\":4,\"dropped\":[2]"
       ","
       "\"cut\":1,\"piece\":4,\"stamp_date\":\"2026-12-22\",\"differences\":[],"
       "\"catalogue\":\"same\",\"problems\":[],\"codepage\":null}\n"},
      {"a clean 1.80wb upgrade", false, nullptr, 0,
       "USERS.ZEM holds all 3 users of USERS.OLD as the upgrade converts "
       "them: every record widened; a 1.80wb upgrade builds no catalogue"},
      {"one byte of a text", true,
       [](const Scratch& s) { poke(s, "USERS.ZEM", 2048 + 0, 'X'); }, 1,
       differs("record 1: text_b, byte 0"),
       "{\"verified\":false,\"target\":\"USERS.ZEM\",\"interrupted\":false,"
       "\"layout_old\":\"1.0x\",\"users_old\":5,\"users_new\":4,\"dropped\":[2]"
       ","
       "\"cut\":1,\"piece\":4,\"stamp_date\":\"2026-12-22\",\"differences\":[{"
       "\"record\":1,\"field\":\"text_b\",\"offset\":0}],\"catalogue\":"
       "\"same\",\"problems\":[],\"codepage\":null}\n"},
      {"a slot_text of the 1.80wb file", false,
       [](const Scratch& s) {
         poke(s, "USERS.ZEM", 2 * 2048 + 146 + 196 + 61 * 2, 'X');
       },
       1,
       "USERS.ZEM is not what the upgrade makes of USERS.OLD: 1 record "
       "differs, the first at record 2: slot_text 2 of slot 1, byte 464; a "
       "1.80wb upgrade builds no catalogue"},
      {"a stamp date five days off in one record", true,
       [](const Scratch& s) { poke(s, "USERS.ZEM", 2 * 2048 + 919, 27); }, 1,
       differs("record 2: stamp_date, byte 917")},
      {"the later records a day later, as after midnight",
       true,
       nullptr,
       0,
       old_whole,
       "{\"verified\":true,\"target\":\"USERS.ZEM\",\"interrupted\":false,"
       "\"layout_old\":\"1.0x\",\"users_old\":5,\"users_new\":4,\"dropped\":[2]"
       ","
       "\"cut\":1,\"piece\":4,\"stamp_date\":\"2026-12-22, then 2026-12-23 "
       "from record 2\",\"differences\":[],\"catalogue\":\"same\","
       "\"problems\":[],\"codepage\":null}\n",
       {.env = {"ZEMTEST_DATE=2026-12-22/2/2026-12-23"}}},
      {"a record removed", true,
       [](const Scratch& s) { s.set_length("USERS.ZEM", 3 * 2048); }, 1,
       differs("record 3: a missing record")},
      {"a record added", true,
       [](const Scratch& s) {
         s.write("USERS.ZEM", s.read("USERS.ZEM") + Bytes(2048, '\0'));
       },
       1, differs("record 4: an extra record")},
      {"a second half written", true,
       [](const Scratch& s) { poke(s, "USERS.ZEM", 1500, 'z'); }, 1,
       differs("record 0: the second half, byte 1500")},
      {"ACTIONS.ZEM edited", true,
       [](const Scratch& s) { poke(s, "ACTIONS.ZEM", 0, 'n'); }, 1,
       old_whole.substr(0, old_whole.find(';')) + not_cat},
      {"ACTIONS.ZEM kept at the question",
       true,
       nullptr,
       1,
       old_whole.substr(0, old_whole.find(';')) + not_cat,
       "",
       {},
       "n"},
      {"the swap cut between its renames", true,
       [](const Scratch& s) {
         fs::rename(s.path("USERS.ZEM"), s.path("USERS.NEW"));
       },
       0,
       "USERS.NEW" + old_whole.substr(9) + "; finish the swap with \"" +
           (console_uses_crlf() ? "ren" : "mv -n") + " USERS.NEW USERS.ZEM\""},
      {"no USERS.OLD", true,
       [](const Scratch& s) { fs::remove(s.path("USERS.OLD")); }, 2,
       "Cannot verify: there is no USERS.OLD, the users as they were",
       "{\"verified\":false,\"target\":\"USERS.ZEM\",\"interrupted\":false,"
       "\"layout_old\":null,\"users_old\":0,\"users_new\":0,\"dropped\":[],"
       "\"cut\":0,\"piece\":0,\"stamp_date\":null,\"differences\":[],"
       "\"catalogue\":\"not compared\",\"problems\":[\"there is no USERS.OLD, "
       "the users as they were\"],\"codepage\":null}\n"},
  };
  for (const auto& c : cases) {
    Scratch s;
    if (c.old)
      old_installation(s);
    else
      previous_installation(s);
    if (c.input == "n")
      s.write("ACTIONS.ZEM", "an older catalogue");
    RunOptions o = c.run;
    o.input = c.input;
    if (o.env.empty())
      o.env = {kProbeDate};
    Outcome up = run_program(c.old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE,
                             s.dir(), o);
    ASSERT_EQ(up.status, 0) << c.what << visible(up.out);
    if (c.tamper)
      c.tamper(s);
    Outcome text = verify(s, false);
    EXPECT_EQ(text.status, c.status) << c.what << "\n" << text.out;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              c.summary + (console_uses_crlf() ? "\r" : ""))
        << c.what;
    Outcome json = verify(s, true);
    EXPECT_EQ(json.status, c.status) << c.what;
    if (!c.json.empty()) {
      EXPECT_EQ(json.out, console(c.json)) << c.what;
    }
  }
}

// The whole text of a verification that finds a live file: each part in
// its place, the message that says what such a file is.
TEST(Verify, NamesALiveFileForWhatItIs) {
  Scratch s;
  previous_installation(s);
  ASSERT_EQ(run_program(PRVTOCUR_PROBE_EXE, s.dir()).status, 0);
  poke(s, "USERS.ZEM", 2048 + 1100, 'z');
  s.write("USERS.ZEM", s.read("USERS.ZEM") + Bytes(2048, 'n'));
  Outcome r = verify(s, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            console("USERS.ZEM is not what the upgrade makes of USERS.OLD: 2 "
                    "records differ, the first at record 1: the second half, "
                    "byte 1100; a 1.80wb upgrade builds no catalogue\n"
                    "Layout of USERS.OLD: 1.80wb\n"
                    "Users: 3 in USERS.OLD, 4 in USERS.ZEM\n"
                    "Catalogue: not compared\n"
                    "Differences: 2 records\n"
                    "  record 1: the second half, byte 1100\n"
                    "  record 3: an extra record\n"
                    "Problem: USERS.ZEM has second halves written or users "
                    "added: this is what a file that ZEM 1.81wb has used since "
                    "the upgrade looks like, and it no longer shows the "
                    "upgrade alone\n"));
}

}  // namespace
