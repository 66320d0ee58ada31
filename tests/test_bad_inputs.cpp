// Malformed installations, run through the probe builds of both programs
// as part of the survival suite.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"
#include "installation.h"
#include "survival.h"

namespace {

// Malformed installations: each case lays out its files, then the whole
// console and the user files are checked.
struct BadInput {
  const char* what;
  // True runs oldtocur, with an ACTIONS.ZEM in place so that it asks its question; false runs
  // prvtocur, whose expected console has no question.
  bool old;
  std::function<void(const Scratch&)> lay_out;
  std::string console;  // after the banner and the question
  int status;
  // May be null where the console, the status and standard error say enough.
  std::function<void(const Scratch&)> after;
  // Records that read as no layout's users, or no record at all, are
  // taken for the program's own layout on the operator's word alone.
  bool told = false;
  // Standard error, where the run is not told (which it says there).
  std::string err = "";
};

// Ends in the counter's first value, five columns wide: the cases that use it stop before any
// record is counted.
const char kUserStart[] = "Converting old style USERS.ZEM:  0    ";
const std::string kKept = "\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n";

std::string widening(long n) {
  // The five backspaces go back over the five columns of "0    " before the total is printed.
  // widening(2) expects counter_steps(0, 1) and then "2 Users Converted."; widening(0) passes the
  // range 0 to -1, for a run without records.
  return "\nConverting USERS.ZEM: 0    " + counter_steps(0, n - 1) +
         "\b\b\b\b\b" + std::to_string(n) + " Users Converted.\n\n";
}

auto users_lower(const Bytes& b) {
  return [b](const Scratch& s) { s.write("users.zem", b); };
}

// Four lines make one catalogue entry, so n counts entries, not lines: 40000 gives 160000 lines.
std::string many_entries(long n) {
  std::string s;
  for (long i = 0; i < n; i++)
    s += "a\nb\nc\nd\n";
  return s;
}

TEST(BadInputs, AreHandledAndLoseNothing) {
  // Three whole records of 787 bytes each. oldtocur is expected to leave such records out: it
  // counts 0 users and writes an empty USERS.ZEM, while USERS.OLD keeps all 2361 bytes.
  const Bytes blanks(787 * 3, ' '), zeros(787 * 3, '\0');
  const Bytes one = old_user("ann", "Ann", 'a');
  // The date has to agree with kDate, which each run is given, or the converted record would not
  // compare equal.
  const Bytes one_new = current_user("ann", "Ann", 'a', 2026, 12, 22);
  const Bytes prev = Bytes(1024, ' ') + Bytes(1024, '\0');
  // Unlike oldtocur, prvtocur keeps blank and zero records. Each 1024-byte record grows to 2048
  // bytes with a zeroed second half, so the second record starts at 2048, and both get '?' at
  // offset 925.
  Bytes prev_new = Bytes(1024, ' ') + Bytes(1024, '\0') + Bytes(2048, '\0');
  prev_new[925] = '?';
  prev_new[2048 + 925] = '?';
  auto users = [](const Bytes& b) {
    // The bytes are captured by value: the layout runs later, in the loop, when a temporary such
    // as one + "xyz" is gone.
    return [b](const Scratch& s) { s.write("USERS.ZEM", b); };
  };
  // USERS.OLD must hold the input whole, even what the conversion left out. With the trailing
  // piece, 790 bytes give one new record, and the last 3 bytes live on in the backup alone.
  auto swapped = [](const Bytes& zem, const Bytes& old) {
    return [zem, old](const Scratch& s) {
      EXPECT_EQ(s.read("USERS.ZEM"), zem);
      EXPECT_EQ(s.read("USERS.OLD"), old);
    };
  };
  const std::string cant_open_users =
      kUserStart + std::string("\nCan't open USERS.ZEM!!\n\n");
  const std::string big_line(100000, 'L');
  const bool hidden = hides_links();
  const BadInput cases[] = {
      {"users of blanks only", true, users(blanks),
       kKept + users_console(0) + swap_console(false), 0, swapped("", blanks),
       true},
      {"users of zero bytes only", true, users(zeros),
       kKept + users_console(0) + swap_console(false), 0, swapped("", zeros),
       true},
      {"users with a trailing piece", true, users(one + "xyz"),
       kKept + users_console(1) + swap_console(false), 0,
       swapped(one_new, one + "xyz"), true},
      {"USERS.ZEM a directory", true,
       [](const Scratch& s) { s.make_dir("USERS.ZEM"); },
       kKept + cant_open_users, 1, nullptr, false,
       reason_line("USERS.ZEM", "it is a directory")},
      {"USERS.ZEM a dangling link", true,
       [](const Scratch& s) { make_symlink("GONE", s.path("USERS.ZEM")); },
       kKept + cant_open_users, 1, nullptr, false,
       // A link the system hides is no name at all.
       reason_line("USERS.ZEM",
                   hidden ? missing_words()
                          : "it is a symbolic link that leads to no file")},
      {"USERS.ZEM a link to the file", true,
       [one](const Scratch& s) {
         s.write("REAL.DAT", one);
         // The file behind the link must stay the same either way. With links visible the swap
         // goes through and the status is 0; with links hidden it is refused and the status is 1.
         make_symlink("REAL.DAT", s.path("USERS.ZEM"));
       },
       // Where links are hidden, a rename would move REAL.DAT itself.
       kKept + users_console(1) + swap_console(false, hidden, hidden),
       hidden ? 1 : 0,
       [one](const Scratch& s) { EXPECT_EQ(s.read("REAL.DAT"), one); }, false,
       hidden
           ? reason_line("USERS.ZEM",
                         "cannot be renamed to USERS.OLD: it is a symbolic "
                         "link") +
                 reason_line("USERS.NEW",
                             "cannot be renamed to USERS.ZEM: " + taken_words())
           : ""},
      {"USERS.ZEM read-only", true,
       [one](const Scratch& s) {
         s.write("USERS.ZEM", one);
         s.make_read_only("USERS.ZEM");
       },
       kKept + users_console(1) + swap_console(false), 0,
       [one_new, one](const Scratch& s) {
         EXPECT_EQ(s.read("USERS.ZEM"), one_new);
         EXPECT_EQ(s.read("USERS.OLD"), one);
         // The new users stay writable by their owner, as ZEM must.
         int was = file_mode(s.path("USERS.OLD"));
         // A negative mode means that this system has none to compare. Otherwise the owner's write
         // bit is added to the old mode, as 0444 would become 0644.
         if (was >= 0) {
           EXPECT_EQ(file_mode(s.path("USERS.ZEM")), was | 0200);
         }
       }},
      {"users.zem in lower case only", true,
       [one](const Scratch& s) { s.write("users.zem", one); },
       kKept + cant_open_users, 1,
       [one](const Scratch& s) { EXPECT_EQ(s.read("users.zem"), one); }, false,
       reason_line("USERS.ZEM", missing_words())},
      {"USERS.NEW a dangling link", true,
       [one](const Scratch& s) {
         s.write("USERS.ZEM", one);
         // Opening USERS.NEW through this link would create ELSEWHERE, so the check afterwards is
         // that no such file appeared.
         make_symlink("ELSEWHERE", s.path("USERS.NEW"));
       },
       kKept + kUserStart + "\nCan't open USERS.NEW!!\n\n", 1,
       [](const Scratch& s) { EXPECT_FALSE(s.has("ELSEWHERE")); }, false,
       reason_line("USERS.NEW", "it is a symbolic link")},
      {"users at 32768 records", true,
       [](const Scratch& s) {
         s.write("USERS.ZEM", "");
         // One record more than the limit of 32767, made by length alone. The run must stop before
         // it creates USERS.NEW.
         s.set_length("USERS.ZEM", 32768L * 787);
       },
       kKept + kUserStart + "\nUSERS.ZEM holds more than 32767 users!!\n\n", 1,
       [](const Scratch& s) { EXPECT_FALSE(s.has("USERS.NEW")); }, true},
      {"prvtocur: empty", false, users(""), widening(0) + swap_console(false),
       0, swapped("", "")},
      {"prvtocur: a piece only", false, users("abc"),
       widening(0) + swap_console(false), 0, swapped("", "abc"), true},
      {"prvtocur: blank and zero records kept", false, users(prev),
       widening(2) + swap_console(false), 0, swapped(prev_new, prev), true},
      {"prvtocur: USERS.ZEM a directory", false,
       [](const Scratch& s) { s.make_dir("USERS.ZEM"); },
       "\nCan't open USERS.ZEM!\n\n", 1, nullptr, false,
       reason_line("USERS.ZEM", "it is a directory")},
      {"prvtocur: users.zem in lower case only", false, users_lower(prev),
       "\nCan't open USERS.ZEM!\n\n", 1, nullptr, false,
       reason_line("USERS.ZEM", missing_words())},
      {"prvtocur: users at 32768 records", false,
       [](const Scratch& s) {
         s.write("USERS.ZEM", "");
         s.set_length("USERS.ZEM", 32768L * 1024);
       },
       "\nUSERS.ZEM holds more than 32767 users!\n\n", 1, nullptr, true},
  };
  // Tries a real link in a scratch directory of its own, since whether one can be made depends on
  // the system and on the account.
  const bool links = [] {
    Scratch s;
    return make_symlink("X", s.path("Y"));
  }();
  for (const auto& c : cases) {
    std::string what = c.what;
    // Cases are skipped by the words in their what. A new case that needs links must say "link",
    // and one that needs names to match case must say "lower case", or it will fail on systems
    // without them.
    if ((!links && what.find("link") != std::string::npos) ||
        (!names_match_case() && what.find("lower case") != std::string::npos))
      continue;
    Scratch s;
    // Written before lay_out, so that oldtocur asks about overwriting and reads the "n" given as
    // input.
    if (c.old)
      s.write("ACTIONS.ZEM", "kept");
    c.lay_out(s);
    std::vector<std::string> word;
    if (c.told)
      word.push_back(c.old ? "--layout=1.0x" : "--layout=1.80wb");
    Outcome r =
        run_program(c.old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE, s.dir(),
                    {.input = "n", .env = {kDate}, .args = word});
    tally.bad_inputs++;
    const char* banner = c.old ? kOldBanner : kPrvBanner;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(banner + c.console))) << c.what;
    // A told run reports the operator's word on standard error, which the table does not hold.
    if (!c.told) {
      EXPECT_EQ(r.err, c.err) << c.what;
    }
    // Calling an empty std::function would throw.
    if (c.after)
      c.after(s);
  }
}

// The catalogue's sources at the edges, rebuilt after "y".
TEST(BadInputs, CatalogueSourcesAtTheEdges) {
  const std::string long_line(100000, 'L');
  const struct {
    const char* what;
    std::string action;
    // 0 leaves the number of entries unchecked: the long line is split into pieces, and only the
    // limits and the grouping are tested for it.
    long actions;
    std::string catalogue;
  } cases[] = {
      {"a line of 100000 bytes", "x\n" + long_line + "\ny\nz\n", 0, ""},
      {"40000 entries", many_entries(40000), 40000, ""},
  };
  for (const auto& c : cases) {
    Scratch s;
    s.write("ACTIONS.ZEM", "old");
    s.write("ACTION.ZEM", c.action);
    s.write("TALKTYPE.ZEM", "");
    s.write("USERS.ZEM", "");
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                            {.input = "y", .env = {kDate}});
    tally.bad_inputs++;
    EXPECT_EQ(r.status, 0) << c.what;
    std::string want_start =
        kOldBanner + std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n");
    // Just the start is compared here; the closing count is looked for further down.
    EXPECT_EQ(r.out.substr(0, console(want_start).size()), console(want_start));
    Bytes cat = s.read("ACTIONS.ZEM");
    // Every line of the catalogue within its limit, in entries of five.
    long lines = 0;
    for (std::size_t at = 0; at < cat.size(); lines++) {
      std::size_t end = cat.find("\r\n", at);
      // This must end the test: with npos, end + 2 would wrap round to 1 and the loop could go
      // over the file again without end.
      ASSERT_NE(end, std::string::npos) << c.what;
      std::size_t len = end - at;
      EXPECT_LE(len, lines % 5 == 1 ? 10u : 255u) << c.what;
      at = end + 2;
    }
    EXPECT_EQ(lines % 5, 0) << c.what;
    // The program's own count must agree with the entries found in the file.
    EXPECT_NE(r.out.find(console("\nDone!  " + std::to_string(lines / 5) +
                                 " entries written to ACTIONS.ZEM.\n\n")),
              std::string::npos)
        << c.what;
    if (c.actions > 0) {
      EXPECT_EQ(lines / 5, c.actions) << c.what;
    }
  }
}

}  // namespace
