// The operator's plausible mistakes: a second run, the other program, an
// installation that is already upgraded. None of them changes a file or
// claims a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "harness.h"
#include "installation.h"
#include "random_users.h"

namespace {

// Sets up installations in scratch folders, runs oldtocur or prvtocur on them, and checks the exit
// status, the wording and the files left behind. Where a refusal must leave the files alone,
// contents takes a snapshot once the folder is laid out and before the program runs, and a second
// snapshot is compared with it afterwards. Runs that are meant to succeed are checked against the
// expected console text, the converted or widened records, or the backup in USERS.OLD. One test
// edits an upgraded USERS.ZEM first, then asks zemdump as well as both programs what they make of
// it.
const char kDate[] = "ZEMTEST_DATE=2026-12-22";
// One action here and one talk type below, which is why the expected catalogue report is
// catalogue_console(1, 1).
const char kAction[] = "wave\nYou wave.\n%s waves.\n%s waves at %t.\n";
const char kTalk[] = "say\nYou say\n%s says\n%s says to %t\n";

// Runs of these builds are given kDate, so upgraded records can be compared byte for byte with
// dated(..., 2026, 12, 22) whatever the day of the test.
const char* exe(bool old) {
  return old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE;
}

// Maps each name in the folder to its bytes, so comparing two snapshots catches a file added,
// removed or renamed as well as one whose contents changed.
std::map<std::string, Bytes> contents(const Scratch& s) {
  std::map<std::string, Bytes> m;
  for (const auto& n : s.names())
    m[n] = s.read(n);
  return m;
}

// What the second program says of what the first left: each guard proves
// the upgrade by a conversion it has (both have the widening), and PRVTOCUR,
// which lacks OLDTOCUR's, by the marks.
std::string refusal(bool first, bool second) {
  // The offsets count within a 2048-byte record. 1949 is 1024 + 925, the place where the second of
  // two 1024-byte v1.80wb records would hold its own mark; a mark at 925 alone therefore points to
  // one upgraded record, not two old ones.
  const std::string why =
      first && second ? "its records are OLDTOCUR's conversion of USERS.OLD"
      : first         ? "its records hold the mark at byte 925, not at 1949"
                      : "its records are PRVTOCUR's widening of USERS.OLD";
  // The program now speaking, second, picks the banner and the ending: two exclamation marks for
  // oldtocur, one for prvtocur. What ran first only affects the reason.
  return (second ? kOldBanner : kPrvBanner) +
         std::string("\nUSERS.ZEM is already a ZEM v1.81wb user file (a: ") +
         why + ")" + (second ? "!!" : "!") + "\n\n";
}

// An installation of the layout that oldtocur (old) or prvtocur reads.
void lay_out(const Scratch& s, bool old) {
  // Both layouts hold two users, so callers expect users_console(2) or prv_users_console(2). No
  // ACTIONS.ZEM is written, so a first run of oldtocur has no catalogue to ask about.
  if (old) {
    s.write("ACTION.ZEM", kAction);
    s.write("TALKTYPE.ZEM", kTalk);
    s.write("USERS.ZEM",
            old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b'));
  } else {
    s.write("USERS.ZEM", previous_users(2, 'x'));
  }
}

// Each program run on what a complete run of either program left.
TEST(Mistakes, AnUpgradedInstallationIsRefusedAndKeptAsItIs) {
  for (bool first : {true, false})
    for (bool second : {true, false}) {
      std::string what = std::string(first ? "oldtocur" : "prvtocur") +
                         " then " + (second ? "oldtocur" : "prvtocur");
      Scratch s;
      lay_out(s, first);
      // Without a complete first upgrade the refusal below would prove nothing, so a failure here
      // ends the test.
      ASSERT_EQ(run_program(exe(first), s.dir(), {.env = {kDate}}).status, 0)
          << what;
      const auto before = contents(s);
      // After a run of oldtocur ACTIONS.ZEM exists. The waiting y would let a run that got past
      // its guard go on through the overwrite question, and the damage would then show in the
      // snapshot.
      Outcome r =
          run_program(exe(second), s.dir(), {.input = "y", .env = {kDate}});
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(visible(r.out), visible(console(refusal(first, second))))
          << what;
      EXPECT_EQ(contents(s), before) << what;
    }
}

// The help as the operator reads it, with this system's word for a
// directory.
std::string usage(bool old) {
  // The word is put into a fixed line without rewrapping, so the line breaks stay where they are
  // whichever word the system uses.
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
    // Shared by all the cases of one program. It is snapshotted again before each run, so a change
    // is reported under the case that made it.
    Scratch there;
    lay_out(there, old);
    const bool slash = slash_asks_help();
    // Answers go to standard output with status 0, refusals to standard error with status 2. A
    // help request counts only when it stands alone, and the program's own layout word only once:
    // "--help -y USERS.ZEM" and the word given twice are both refused. The other program's word
    // gets a message of its own that names the right program, while an unknown layout such as
    // 1.81wb gets the general refusal.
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
      // The two streams are compared separately, so the right words on the wrong stream fail as
      // well.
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
    // The notice goes to standard error, which leaves standard output the same as that of a run
    // without arguments.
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
      // The arguments are valid and only the writing fails, yet the status must be 1, so that a
      // script does not take a lost answer for a success. The reason goes to standard error, which
      // still works.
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
  // Reserving the whole size first avoids repeated reallocation and copying while the 32,767
  // records are appended.
  users.reserve(one.size() * 32767);
  for (int i = 0; i < 32767; i++)
    users += one;
  full.write("USERS.ZEM", users);
  for (bool old : {true, false}) {
    Outcome r = run_program(exe(old), full.dir(), {.env = {kDate}});
    EXPECT_EQ(r.status, 1);
    // There is no USERS.OLD here, so neither program can prove the upgrade by a conversion. Both
    // give the marks as the reason, oldtocur included.
    EXPECT_EQ(
        visible(r.out),
        visible(console((old ? kOldBanner : kPrvBanner) +
                        std::string("\nUSERS.ZEM is already a ZEM v1.81wb "
                                    "user file (a: its records hold the mark "
                                    "at byte 925, not at 1949)") +
                        (old ? "!!" : "!") + "\n\n")));
    // Only the names are compared: a refused run may leave no USERS.NEW, USERS.OLD or ACTIONS.ZEM
    // behind.
    EXPECT_EQ(full.names(), std::vector<std::string>{"USERS.ZEM"});
  }

  Scratch marked;
  // With '?' each 1024-byte record holds the mark. Four of them make 4096 bytes, which is also two
  // whole 2048-byte records with a mark at byte 925, so length and that mark both fit an upgraded
  // file. The further mark at byte 1949 is what differs, and prvtocur must go on.
  const Bytes prev = previous_users(4, '?');
  marked.write("USERS.ZEM", prev);
  Outcome r = run_program(exe(false), marked.dir(), {.env = {kDate}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out), visible(console(kPrvBanner + prv_users_console(4) +
                                            swap_console(false))));
  EXPECT_EQ(marked.read("USERS.OLD"), prev);
  EXPECT_EQ(marked.read("USERS.ZEM").size(), 4u * 2048);
}

// The second example of a 1.0x file whose length is whole 1024-byte
// records: 13 users and a trailing piece of 9 bytes.
Bytes thirteen_and_a_piece() {
  // A v1.0x record is 787 bytes, so 13 × 787 + 9 = 10240 = 10 × 1024: the length points to v1.80wb
  // although the records are v1.0x. The fixed seed gives the same file at each call.
  Random r(13);
  return random_old_file(r, 13, UserMix{}) + Bytes(9, 'z');
}

// Each program refuses a file that the evidence names as the other's
// layout, or whose layout it does not decide, before it asks or changes
// anything.
TEST(Mistakes, EachProgramRefusesTheOtherProgramsLayout) {
  const char* const kNone = nullptr;
  // 787 bytes of record and 4 of filler. The 233 bytes added in the table bring it to 1024,
  // exactly one v1.80wb record by length.
  const std::string one_and_a_piece = old_user("ann", "Ann", 'a') + "pppp";
  const std::string undecided =
      "The layout of USERS.ZEM cannot be told (%s): its first records read "
      "as users in %s as ZEM v1.0x records and in %s as ZEM v1.80wb records; "
      "look with zemdump --layout, then run OLDTOCUR --layout=1.0x or "
      "PRVTOCUR --layout=1.80wb";
  // Each pass fills the first "%s" still left, so the parts must come in the order of the text:
  // the reason, the v1.0x count, the v1.80wb count. A part that itself held "%s" would be filled
  // by the next one.
  const auto cannot = [&](const char* why, const char* old_reads,
                          const char* prv_reads) {
    std::string t = undecided;
    for (const char* part : {why, old_reads, prv_reads})
      t.replace(t.find("%s"), 2, part);
    return t;
  };
  // The file has 1000 bytes: one whole 787-byte record, which gives "1 of 1", and no whole
  // 1024-byte record, which gives "0 of 0".
  const std::string guess =
      cannot("e: its length alone, which fits both sizes or neither", "1 of 1",
             "0 of 0");
  const std::string against_sources = cannot(
      "the length says 1.80wb, ACTION.ZEM or TALKTYPE.ZEM beside it "
      "says 1.0x",
      "1 of 1", "0 of 1");
  const std::string against_records = cannot(
      "the length says 1.80wb, the records say 1.0x", "1 of 1", "0 of 1");
  // The table below keeps only the c_str() pointers of this string and those above, so they must
  // outlive it and stay unmodified.
  const std::string f_old =
      "USERS.ZEM is a ZEM v1.0x user file (f: its first records read as "
      "users only in that layout): run OLDTOCUR";
  // Each row gives one file and what both programs say to it. A layout that is recognised is
  // refused by one program and accepted by the other; one that stays undecided is refused by both
  // in the same words. Several lengths fit both record sizes on purpose: 787 records of 1024 bytes
  // are as long as 1,024 records of 787, so there the records have to decide.
  const struct {
    const char* what;
    Bytes users;
    int sources;              // 0 none, 1 ACTION.ZEM, 2 TALKTYPE.ZEM, 3 both
    const char* old_refusal;  // oldtocur's words, kNone where it goes on
    const char* prv_refusal;
  } cases[] = {
      {"b: every record holds the mark", previous_users(3, '?'), 0,
       "USERS.ZEM is a ZEM v1.80wb user file (b: every record holds the "
       "mark): run PRVTOCUR",
       kNone},
      {"f: 1.80wb beside the sources of its 1.0x days", previous_users(9, 'x'),
       3,
       "USERS.ZEM is a ZEM v1.80wb user file (f: its first records read as "
       "users only in that layout): run PRVTOCUR",
       kNone},
      {"f: 787 1.80wb records, a length of both sizes",
       previous_users(787, 'x'), 0,
       "USERS.ZEM is a ZEM v1.80wb user file (f: its first records read as "
       "users only in that layout): run PRVTOCUR",
       kNone},
      {"f: three 1.0x records", old_users(3), 0, kNone, f_old.c_str()},
      {"f: 1,024 1.0x records beside the sources", old_users(1024), 3, kNone,
       f_old.c_str()},
      {"f: 1,024 1.0x records alone", old_users(1024), 0, kNone, f_old.c_str()},
      {"f: whole 1024-byte records, both sources", thirteen_and_a_piece(), 3,
       kNone, f_old.c_str()},
      {"f: whole 1024-byte records, ACTION.ZEM", thirteen_and_a_piece(), 1,
       kNone, f_old.c_str()},
      {"f: whole 1024-byte records, TALKTYPE.ZEM", thirteen_and_a_piece(), 2,
       kNone, f_old.c_str()},
      {"f: whole 1024-byte records, no sources", thirteen_and_a_piece(), 0,
       kNone, f_old.c_str()},
      {"e: a guess", Bytes(1000, 'x'), 0, guess.c_str(), guess.c_str()},
      {"d against c", one_and_a_piece + Bytes(233, 'p'), 3,
       against_sources.c_str(), against_sources.c_str()},
      {"d against the records", one_and_a_piece + Bytes(233, 'p'), 0,
       against_records.c_str(), against_records.c_str()},
  };
  for (const auto& c : cases)
    for (bool old : {true, false}) {
      const std::string what =
          std::string(c.what) + (old ? ", oldtocur" : ", prvtocur");
      Scratch s;
      // The number is a pair of bits, 1 for ACTION.ZEM and 2 for TALKTYPE.ZEM, so 3 writes both
      // files.
      if (c.sources & 1)
        s.write("ACTION.ZEM", kAction);
      if (c.sources & 2)
        s.write("TALKTYPE.ZEM", kTalk);
      s.write("USERS.ZEM", c.users);
      const auto before = contents(s);
      Outcome r =
          run_program(exe(old), s.dir(), {.input = "y", .env = {kDate}});
      const char* refusal = old ? c.old_refusal : c.prv_refusal;
      // kNone is a null pointer, so this compares addresses, not text, and must come before
      // refusal is used to build a string.
      if (refusal == kNone) {
        // Without both sources oldtocur builds no whole catalogue.
        EXPECT_EQ(r.status, old && c.sources != 3 ? 1 : 0) << what;
        // The users are checked even where the status is 1: a catalogue that could not be built
        // does not keep oldtocur from converting USERS.ZEM and keeping the former file.
        EXPECT_EQ(s.read("USERS.OLD"), c.users) << what;
        EXPECT_EQ(
            s.read("USERS.ZEM"),
            old ? dated(converted(c.users), 2026, 12, 22) : widened(c.users))
            << what;
        continue;
      }
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(
          visible(r.out),
          visible(console((old ? kOldBanner : kPrvBanner) + std::string("\n") +
                          refusal + (old ? "!!" : "!") + "\n\n")))
          << what;
      // This also vouches for the next run, which starts in the same folder and needs it as it was
      // laid out.
      EXPECT_EQ(contents(s), before) << what;
      // The operator's word runs it.
      Outcome told =
          run_program(exe(old), s.dir(),
                      {.input = "y",
                       .env = {kDate},
                       .args = {old ? "--layout=1.0x" : "--layout=1.80wb"}});
      // The operator's word is obeyed even when it is wrong. Told 1.0x, oldtocur cuts v1.80wb
      // bytes into v1.0x records, and converted() yields the same garbled users as the
      // expectation; USERS.OLD still holds the original.
      EXPECT_EQ(s.read("USERS.OLD"), c.users) << what;
      EXPECT_EQ(
          s.read("USERS.ZEM"),
          old ? dated(converted(c.users), 2026, 12, 22) : widened(c.users))
          << what;
      EXPECT_EQ(told.status, old && c.sources != 3 ? 1 : 0) << what;
    }
}

}  // namespace

namespace {

// The top-level value of key in a JSON object of zemdump's: a string's
// characters, or a number or literal as written.
std::string field(const std::string& json, const std::string& key) {
  // The colon must follow the key directly, and the first match in the text wins, so a nested
  // object with the same key must not come earlier.
  const std::string at = "\"" + key + "\":";
  const std::size_t from = json.find(at);
  // A missing key gives a value that no expectation here equals, so the check fails and prints it.
  if (from == std::string::npos)
    return "<none>";
  std::size_t i = from + at.size();
  // A string ends at the next quote, so this suits only values without escaped quotes. Anything
  // else ends at a comma or closing brace: "program":null, gives null.
  if (json[i] == '"')
    return json.substr(i + 1, json.find('"', i + 1) - i - 1);
  return json.substr(i, json.find_first_of(",}", i) - i);
}

// One way an upgraded USERS.ZEM may change afterwards. apply gets the file's bytes by value and
// returns the edited ones, and unmarked must agree with what it does, since the expected message
// is built from that number.
struct Use {
  const char* what;
  Bytes (*apply)(Bytes upgraded);
  long unmarked;  // records left without the mark
};

// Byte 2973 is byte 925 of the second 2048-byte record, so just that record loses its mark.
Bytes mark_lost(Bytes b) {
  b[2048 + 925] = '\0';
  return b;
}
// Blanks bytes 2048 to 4095, the whole second record and its mark with it. The length stays the
// same, so the records after it keep their places.
Bytes zeroed(Bytes b) {
  b.replace(2048, 2048, Bytes(2048, '\0'));
  return b;
}
// Adds three whole records: each 1024-byte v1.80wb user is filled up with 1024 zero bytes to 2048.
// The '?' gives them the mark, so none counts as unmarked.
Bytes appended(Bytes b) {
  Random r(7);
  for (int i = 0; i < 3; i++)
    b += random_previous_user(r, UserMix{0}, '?') + Bytes(1024, '\0');
  return b;
}
// The same growth with 'x' in place of '?', which leaves the three new records without the mark.
Bytes appended_unmarked(Bytes b) {
  Random r(8);
  for (int i = 0; i < 3; i++)
    b += random_previous_user(r, UserMix{0}, 'x') + Bytes(1024, '\0');
  return b;
}
// The lengths 8 and 4 take in the terminating zero of each text. The edits fall at the start of
// the first record and at byte 41 of the third, well away from the marks at byte 925.
Bytes texts_changed(Bytes b) {
  b.replace(0, 8, "Changed", 8);
  b.replace(4096 + 41, 4, "new", 4);
  return b;
}
// Starts at 1024 and steps by 2048, so it writes only in the second half of each record, at bytes
// 1124 to 1129. That touches neither byte 925 nor byte 1949.
Bytes halves_written(Bytes b) {
  for (std::size_t at = 1024; at < b.size(); at += 2048)
    b.replace(at + 100, 6, "1.81wb");
  return b;
}

// An honest upgrade by either program, then ZEM 1.81wb (or damage) at
// work on USERS.ZEM: both programs refuse it before anything changes, the
// plan calls it upgraded, and verify tells that it has been used, or that
// there is no backup to prove it by.
TEST(Mistakes, AnUpgradedInstallationUsedSinceIsRefusedByBoth) {
  const Use uses[] = {
      {"a mark lost", mark_lost, 1},
      {"a record zeroed", zeroed, 1},
      {"records appended", appended, 0},
      {"unmarked records appended", appended_unmarked, 3},
      {"texts changed", texts_changed, 0},
      {"second halves written", halves_written, 0},
  };
  // The seed is fixed and both files are made once, so every combination below starts from the
  // same 13 users in its layout.
  Random r(38);
  UserMix mix;
  mix.deleted_percent = 15;
  const Bytes old = random_old_file(r, 13, mix);
  const Bytes previous = random_previous_file(r, 13, mix, "random");
  for (bool first : {true, false})
    for (const Use& u : uses)
      for (bool backup : {true, false}) {
        const std::string what = std::string(first ? "oldtocur" : "prvtocur") +
                                 ", " + u.what +
                                 (backup ? ", USERS.OLD" : ", no USERS.OLD");
        Scratch s;
        if (first) {
          s.write("ACTION.ZEM", kAction);
          s.write("TALKTYPE.ZEM", kTalk);
        }
        s.write("USERS.ZEM", first ? old : previous);
        ASSERT_EQ(run_program(exe(first), s.dir(), {.env = {kDate}}).status, 0)
            << what;
        // The edit comes after the complete upgrade, so USERS.OLD still holds the true original
        // while USERS.ZEM no longer matches its conversion exactly.
        s.write("USERS.ZEM", u.apply(s.read("USERS.ZEM")));
        if (!backup)
          std::filesystem::remove(s.path("USERS.OLD"));
        const auto before = contents(s);
        for (bool second : {true, false}) {
          Outcome run =
              run_program(exe(second), s.dir(), {.input = "y", .env = {kDate}});
          // A guard proves the upgrade by a conversion it has, else the
          // marks tell it.
          const bool proof = backup && (second || !first);
          std::string why =
              proof ? std::string("its records are ") +
                          (first ? "OLDTOCUR's conversion"
                                 : "PRVTOCUR's widening") +
                          " of USERS.OLD"
                    : "its records hold the mark at byte 925, not at 1949";
          if (u.unmarked > 0)
            why += "; " + std::to_string(u.unmarked) +
                   (u.unmarked == 1 ? " record lacks" : " records lack") +
                   " the mark: used since, or damaged";
          EXPECT_EQ(run.status, 1) << what;
          EXPECT_EQ(visible(run.out),
                    visible(console(
                        (second ? kOldBanner : kPrvBanner) +
                        std::string("\nUSERS.ZEM is already a ZEM v1.81wb "
                                    "user file (a: ") +
                        why + ")" + (second ? "!!" : "!") + "\n\n")))
              << what << (second ? ", then oldtocur" : ", then prvtocur");
          EXPECT_EQ(contents(s), before) << what;
        }
        Outcome plan =
            run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", "--json"}});
        // The plan has nothing left to run, hence the null program, and it reports that with
        // status 1 whether or not the backup is there.
        EXPECT_EQ(plan.status, 1) << what;
        EXPECT_EQ(field(plan.out, "state"), "upgraded") << what;
        EXPECT_EQ(field(plan.out, "program"), "null") << what;
        Outcome verify =
            run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--verify", "--json"}});
        const std::string verdict = field(verify.out, "verdict");
        // With a backup verify can compare, and finds a difference, status 1. Either verdict is
        // accepted, as the edits range from ordinary use to damage. Without one it cannot judge at
        // all, status 2.
        if (backup) {
          EXPECT_EQ(verify.status, 1) << what;
          EXPECT_TRUE(verdict == "used since" || verdict == "differs")
              << what << ": " << verdict;
        } else {
          EXPECT_EQ(verify.status, 2) << what;
        }
        // The snapshot dates from before both programs ran, so this last comparison shows that
        // zemdump wrote nothing either.
        EXPECT_EQ(contents(s), before) << what;
      }
}

}  // namespace

namespace {

// The proof of an upgrade needs USERS.OLD: where it is there and cannot be
// read, neither program can tell, and both refuse.
TEST(Mistakes, AnUnreadableUSERSOLDBesideAnUpgradeRefusesBoth) {
  Scratch s;
  // Four v1.80wb records make 4096 bytes, also the length of two upgraded ones, so the length
  // alone does not rule out an earlier upgrade.
  s.write("USERS.ZEM", previous_users(4, 'x'));
  // A directory of that name cannot be read as a file even by root, whom permission bits would not
  // stop.
  s.make_dir("USERS.OLD");
  const auto before = contents(s);
  for (bool old : {true, false}) {
    Outcome r = run_program(exe(old), s.dir(), {.input = "y", .env = {kDate}});
    EXPECT_EQ(r.status, 1);
    // The message names USERS.OLD and no layout: the program stops at the unreadable backup and
    // does not go on to judge the records without it.
    EXPECT_EQ(visible(r.out),
              visible(console((old ? kOldBanner : kPrvBanner) +
                              std::string("\nCan't read USERS.OLD") +
                              (old ? "!!" : "!") + "\n\n")));
    EXPECT_EQ(contents(s), before);
  }
}

}  // namespace
