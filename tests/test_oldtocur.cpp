// OLDTOCUR run as the operator runs it, in a fresh directory; the whole
// console output and every file compared to the byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "harness.h"
#include "installation.h"

namespace {

// Runs through kExe set no test date and convert no user record, so the real day cannot change
// their result. Runs that convert records, or that need a fault injected, go through kProbe, which
// is steered by the ZEMTEST_ variables in its environment.
const std::string kExe = OLDTOCUR_EXE;
const std::string kProbe = OLDTOCUR_PROBE_EXE;
// Has to agree with the 2026, 12, 22 in kNewUsers, since every converted record carries the date
// of its conversion. Change one and the byte comparisons of USERS.ZEM fail.
const char kToday[] = "ZEMTEST_DATE=2026-12-22";

// The first entry ends its lines with CR LF and the second with LF alone, so the comparison with
// kCatalogue also covers line ends: both must come out with CR LF.
const char kAction[] =
    "wave\r\nYou wave.\r\n%s waves.\r\n%s waves at %t.\r\n"
    "bow\nYou bow.\n%s bows.\n%s bows to %t.\n";
const char kTalk[] = "say\r\nYou say\r\n%s says\r\n%s says to %t\r\n";
// The two action entries come first, each under a NORMAL line, then the talk type under TALKTYPE.
// Hence catalogue_console(2, 1) wherever this catalogue is built whole.
const char kCatalogue[] =
    "NORMAL\r\nwave\r\nYou wave.\r\n%s waves.\r\n%s waves at %t.\r\n"
    "NORMAL\r\nbow\r\nYou bow.\r\n%s bows.\r\n%s bows to %t.\r\n"
    "TALKTYPE\r\nsay\r\nYou say\r\n%s says\r\n%s says to %t\r\n";

// Three users, the second without a text_a, then a 100-byte piece.
const Bytes kOldUsers = old_user("ann", "Ann Smith", 'a') +
                        old_user("   ", "Nobody", 'n') +
                        old_user("bob", "Bob Jones", 'b') + Bytes(100, 'z');
// The record with the blank text_a and the 100-byte tail leave nothing here, so four pieces of
// input become two records and the expected console is users_console(2). The order of the old file
// is kept.
const Bytes kNewUsers = current_user("ann", "Ann Smith", 'a', 2026, 12, 22) +
                        current_user("bob", "Bob Jones", 'b', 2026, 12, 22);

// Lays out the old-style sources and no ACTIONS.ZEM, so a plain run meets no overwrite question. A
// test that wants the question writes an ACTIONS.ZEM itself and has to supply the answer as input.
struct Installation : Scratch {
  Installation() {
    write("ACTION.ZEM", kAction);
    write("TALKTYPE.ZEM", kTalk);
    write("USERS.ZEM", kOldUsers);
  }
};

using Names = std::vector<std::string>;
// Compared with the whole directory listing, so a working file left behind, such as USERS.NEW or
// ACTIONS.NEW, fails the test just as a missing result does.
const Names kUpgraded = {"ACTION.ZEM", "ACTIONS.ZEM", "TALKTYPE.ZEM",
                         "USERS.OLD", "USERS.ZEM"};

// The stages in the order the run goes through them: catalogue, users, swap. The false says that
// no older USERS.OLD was there to be replaced; tests that put one there expect swap_console(true).
const std::string kFullRun = kOldBanner + catalogue_console(2, 1) +
                             users_console(2) + swap_console(false);

// The old user file has to survive whole under USERS.OLD, with the dropped record and the odd tail
// still in it, while USERS.ZEM holds the converted records alone.
TEST(Oldtocur, UpgradesAnInstallation) {
  Installation inst;
  Outcome r = run_program(kProbe, inst.dir(), {.env = {kToday}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out), visible(console(kFullRun)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(inst.read("ACTIONS.ZEM"), kCatalogue);
  EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
  EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers);
  EXPECT_EQ(inst.names(), kUpgraded);
  expect_valid_current_file(inst.dir(), "USERS.ZEM");
}

// A system call that a signal cuts short (EINTR) is asked again, below
// every service: one such cut, in each kind of call that makes one, leaves
// the run as it is without it (Windows cuts none short).
TEST(Oldtocur, ACallCutShortIsAskedAgain) {
  // Each string gives the kind of call and which one of that kind to hit. Directory sync 1 is the
  // one after the catalogue's rename, as FailuresOfTheCatalogueAreReported shows, so dirsync:2
  // reaches a later one.
  for (const char* cut : {"open:1", "open:4", "read:1", "write:1", "sync:1",
                          "pin:1", "remove:1", "dirsync:2"}) {
    Installation inst;
    // An older backup gives the swap something to delete; the remove fault needs such a call to
    // land on. It is also why the expected swap text is the one with true.
    inst.write("USERS.OLD", "older backup");
    // The third field names the error to inject. Faults given without it show up as EIO in the
    // tests further down.
    Outcome r = run_program(
        kProbe, inst.dir(),
        {.env = {kToday, "ZEMTEST_FAULT=" + std::string(cut) + ":EINTR"}});
    EXPECT_EQ(r.status, 0) << cut;
    EXPECT_EQ(visible(r.out),
              visible(console(kOldBanner + catalogue_console(2, 1) +
                              users_console(2) + swap_console(true))))
        << cut;
    EXPECT_EQ(r.err, "") << cut;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), kCatalogue) << cut;
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers) << cut;
    EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers) << cut;
    EXPECT_EQ(inst.names(), kUpgraded) << cut;
  }
}

// A USERS.NEW left behind is written over without a question, unlike an ACTIONS.NEW, which stops
// its stage. It is gone from the final listing because the swap renames it to USERS.ZEM.
TEST(Oldtocur, ASecondRunReplacesTheOlderBackup) {
  Installation inst;
  inst.write("USERS.OLD", "older backup");
  inst.write("USERS.NEW", "left from a broken run");
  Outcome r = run_program(kProbe, inst.dir(), {.env = {kToday}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out),
            visible(console(kOldBanner + catalogue_console(2, 1) +
                            users_console(2) + swap_console(true))));
  EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
  EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers);
  EXPECT_EQ(inst.names(), kUpgraded);
}

TEST(Oldtocur, RecordsTakeTheDateOfTheirConversion) {
  Installation inst;
  // The date changes after the first converted record, so ann gets 31 December 2026 and bob 1
  // January 2027. A program that read the date once at its start would give both the same day and
  // fail here.
  Outcome r = run_program(kProbe, inst.dir(),
                          {.env = {"ZEMTEST_DATE=2026-12-31/1/2027-01-01"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(inst.read("USERS.ZEM"),
            current_user("ann", "Ann Smith", 'a', 2026, 12, 31) +
                current_user("bob", "Bob Jones", 'b', 2027, 1, 1));
}

// The overwrite question, answered by the next byte of standard input.
struct KeyCase {
  const char* what;
  // No value stands for a run that gets no key at all. A string object rather than a char pointer
  // is needed because the function key case begins with a zero byte.
  std::optional<std::string> input;
  std::string echo;  // what the run shows after the question
  // Decides two expectations together: whether the catalogue stage's text follows the echo, and
  // whether ACTIONS.ZEM holds the new catalogue or its old bytes.
  bool rebuilt;
};

TEST(Oldtocur, OnlyYesOverwritesAnExistingCatalogue) {
  // Letters are echoed in upper case and other bytes as they came. The characters on either side
  // of a to z catch a range that is off by one: '{' (0x7B) less 0x20 would show as '['. "Yn" shows
  // that one byte is the whole answer. The zero byte needs explicit lengths, or the literals would
  // end at it. Y is followed by a single newline because the catalogue text opens with its own.
  const KeyCase cases[] = {
      {"y", "y", "Y\n", true},
      {"Y", "Yn", "Y\n", true},
      {"n", "n", "N\n\n", false},
      {"a, the first letter", "a", "A\n\n", false},
      {"z, the last letter", "z", "Z\n\n", false},
      {"{, just past z", "{", "{\n\n", false},
      {"`, just before a", "`", "`\n\n", false},
      {"Enter", "\r", "\r\n\n", false},
      {"Escape", "\x1b", "\x1b\n\n", false},
      {"function key", Bytes("\0;", 2), Bytes("\0\n\n", 3), false},
      {"Ctrl-C", "\x03", "\x03\n\n", false},
      {"no key at all", std::nullopt, "\n\n", false},
  };
  for (const auto& c : cases) {
    Installation inst;
    inst.write("ACTIONS.ZEM", "old catalogue");
    Outcome r =
        run_program(kProbe, inst.dir(), {.input = c.input, .env = {kToday}});
    // A refusal skips the catalogue stage alone: the users are still converted and swapped, and
    // the status checked below is 0 for every answer.
    std::string want = kOldBanner +
                       std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? ") +
                       c.echo + (c.rebuilt ? catalogue_console(2, 1) : "") +
                       users_console(2) + swap_console(false);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(want))) << c.what;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"),
              c.rebuilt ? kCatalogue : "old catalogue")
        << c.what;
  }
}

// A look at a name that fails for any reason but "no such file" finds
// the name there: the operator is asked before ACTIONS.ZEM is written.
TEST(Oldtocur, ANameThatCannotBeLookedAtIsThere) {
  Installation inst;
  Outcome r =
      run_program(kProbe, inst.dir(),
                  {.input = "n", .env = {kToday, "ZEMTEST_FAULT=exists:1+"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(visible(r.out),
            visible(console(std::string(kOldBanner) +
                            "\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n" +
                            users_console(2) + swap_console(false))));
  // ACTIONS.ZEM was never there; the question came from the failed look. After the N nothing may
  // be created under that name, so the listing lacks it.
  EXPECT_EQ(inst.names(),
            (Names{"ACTION.ZEM", "TALKTYPE.ZEM", "USERS.OLD", "USERS.ZEM"}));
  EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
}

// A console that fails is named on standard error once the run ends,
// with the system's reason, and the status stays what the upgrade earned;
// a reader that went away is no failure.
TEST(Oldtocur, AConsoleThatFailsIsToldOnStandardError) {
  if (!output_faults())
    GTEST_SKIP() << "standard output cannot be made to fail here";
  for (Output where : {Output::full_disk, Output::closed_pipe}) {
    // Both tells the two cases apart in the expectations and labels a failure: 1 for the full
    // disk, 0 for the closed pipe.
    const bool full = where == Output::full_disk;
    Installation inst;
    Outcome r =
        run_program(kProbe, inst.dir(), {.env = {kToday}, .output = where});
    EXPECT_EQ(r.status, 0) << full;
    // The console text itself is lost in both cases, so r.out is not compared. The files below
    // prove that the run went on to its end without a working console.
    EXPECT_EQ(r.err, full ? "standard output: No space left on device\n" : "");
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers) << full;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), kCatalogue) << full;
  }
}

TEST(Oldtocur, ACatalogueThatCannotBeWrittenIsKept) {
  // Two obstacles that a yes cannot overcome: a directory under the catalogue's name and a
  // read-only file. Both must give the same console text and differ only in the reason on standard
  // error.
  for (bool dir : {false, true}) {
    Installation inst;
    if (dir) {
      inst.make_dir("ACTIONS.ZEM");
    } else {
      inst.write("ACTIONS.ZEM", "read-only catalogue");
      inst.make_read_only("ACTIONS.ZEM");
    }
    Outcome r =
        run_program(kProbe, inst.dir(), {.input = "y", .env = {kToday}});
    // No "Building" line comes between the answer and the error, so the obstacle has to be found
    // before any source is converted. The user stage still runs in full, and status 1 records the
    // lost catalogue.
    EXPECT_EQ(visible(r.out),
              visible(console(
                  kOldBanner +
                  std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n"
                              "\nCan't open ACTIONS.ZEM!!\n\n") +
                  users_console(2) + swap_console(false))));
    EXPECT_EQ(r.err, reason_line("ACTIONS.ZEM", dir ? "it is a directory"
                                                    : "it is read-only"));
    // Only the file has bytes to compare; for the directory the reason line above is the evidence.
    if (!dir) {
      EXPECT_EQ(inst.read("ACTIONS.ZEM"), "read-only catalogue");
    }
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
    EXPECT_EQ(r.status, 1);
  }
}

// ACTIONS.NEW is the run's own name for the catalogue it writes: one that
// is already there (the operator's file, or what a run cut short left)
// is never deleted or written; the catalogue stage ends, the run goes on.
TEST(Oldtocur, AnACTIONSNEWAlreadyThereIsLeftAlone) {
  // Each entry prepares one kind of obstacle and returns whether it could be made. Symbolic links
  // may not be available, and then the loop passes over that kind instead of failing.
  const std::function<bool(const Installation&)> kinds[] = {
      [](const Installation& i) {
        i.write("ACTIONS.NEW", "the operator's notes");
        return true;
      },
      [](const Installation& i) {
        i.write("ACTIONS.NEW", "read-only notes");
        i.make_read_only("ACTIONS.NEW");
        return true;
      },
      [](const Installation& i) {
        i.make_dir("ACTIONS.NEW");
        return true;
      },
      [](const Installation& i) {
        // A run that opened ACTIONS.NEW for writing through this link would destroy ACTION.ZEM,
        // its own source.
        return make_symlink(i.path("ACTION.ZEM"), i.path("ACTIONS.NEW"));
      },
      [](const Installation& i) {
        // A link to nothing: a check that follows links would report the name as free, and writing
        // through it would create NOWHERE.
        return make_symlink(i.path("NOWHERE"), i.path("ACTIONS.NEW"));
      },
  };
  // A link is itself what is left alone, wherever it leads.
  auto state = [](const Installation& i) {
    // With an error code, read_symlink reports a name that is not a link through ec instead of
    // throwing, and the name's own contents are taken instead. For a link the target is compared,
    // so a link replaced by a plain file is noticed.
    std::error_code ec;
    const auto target =
        std::filesystem::read_symlink(i.path("ACTIONS.NEW"), ec);
    return ec ? i.read("ACTIONS.NEW") : "a link to " + target.string();
  };
  for (const auto& lay_out : kinds) {
    Installation inst;
    if (!lay_out(inst))
      continue;
    // Taken before the run, so that one comparison afterwards serves every kind of obstacle.
    const Bytes before = state(inst);
    Outcome r = run_program(kProbe, inst.dir(), {.env = {kToday}});
    // The console speaks of ACTIONS.ZEM, the file the operator knows, while standard error names
    // ACTIONS.NEW, the one to move away. No question appears, because ACTIONS.ZEM itself is not
    // there.
    EXPECT_EQ(visible(r.out),
              visible(console(std::string(kOldBanner) +
                              std::string("\nCan't open ACTIONS.ZEM!!\n\n") +
                              users_console(2) + swap_console(false))));
    EXPECT_EQ(r.err,
              reason_line("ACTIONS.NEW",
                          "it is in the way of the new ACTIONS.ZEM, which is "
                          "written under this name first: a run cut short "
                          "left it, or it is the operator's; move it away"));
    EXPECT_EQ(state(inst), before);
    EXPECT_FALSE(inst.has("ACTIONS.ZEM"));
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
    EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers);
  }
}

TEST(Oldtocur, MissingSourcesEndTheCatalogueStageOnly) {
  const std::string building = "\nBuilding ACTIONS.ZEM...\n";
  // The counter field is five columns wide, "0" and four blanks, so five backspaces return to its
  // start before the total is written over it.
  const std::string actions = "\nConverting old style ACTION.ZEM  :  0    " +
                              counter_steps(1, 2) +
                              "\b\b\b\b\b2 Actions converted.\n";
  // The catalogue field is what ACTIONS.ZEM must hold afterwards. Without ACTION.ZEM that is an
  // empty file; without TALKTYPE.ZEM it is the part already converted, which is kCatalogue cut
  // just before its first "TALKTYPE".
  const struct {
    const char* what;
    const char* absent;
    bool as_dir;
    std::string console;
    std::string catalogue;
    std::string why;
  } cases[] = {
      {"no ACTION.ZEM", "ACTION.ZEM", false,
       building + "\nCan't open ACTION.ZEM!!\n\n", "", missing_words()},
      {"ACTION.ZEM a directory", "ACTION.ZEM", true,
       building + "\nCan't open ACTION.ZEM!!\n\n", "", "it is a directory"},
      {"no TALKTYPE.ZEM", "TALKTYPE.ZEM", false,
       building + actions + "\nCan't open TALKTYPE.ZEM!!\n\n",
       Bytes(kCatalogue).substr(0, Bytes(kCatalogue).find("TALKTYPE")),
       missing_words()},
  };
  for (const auto& c : cases) {
    Installation inst;
    // The source is removed in every case, because a directory can take its name only once the
    // file is gone.
    std::remove(inst.path(c.absent).c_str());
    if (c.as_dir)
      inst.make_dir(c.absent);
    // Brings up the question, answered with y, and makes the outcome telling: once overwriting is
    // agreed to, the older text does not come back when a source turns out to be missing.
    inst.write("ACTIONS.ZEM", "an older catalogue");
    Outcome r =
        run_program(kProbe, inst.dir(), {.input = "y", .env = {kToday}});
    EXPECT_EQ(visible(r.out),
              visible(console(
                  kOldBanner +
                  std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n") +
                  c.console + users_console(2) + swap_console(false))))
        << c.what;
    EXPECT_EQ(r.err, reason_line(c.absent, c.why)) << c.what;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), c.catalogue) << c.what;
    // The users are upgraded, the catalogue is not whole: no upgrade.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers) << c.what;
    EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers) << c.what;
  }
}

TEST(Oldtocur, FailuresOfTheCatalogueAreReported) {
  std::string cat = catalogue_console(2, 1);
  // Write trouble shows only after both sources are converted, so the expected text is the good
  // run's up to "Done!" with the error in its place.
  const std::string cant_write =
      cat.substr(0, cat.find("\nDone!")) + "\nCan't write ACTIONS.ZEM!!\n\n";
  // The cases differ in what is left under ACTIONS.ZEM. A failed write or source read leaves it
  // empty, a refused sync leaves the whole catalogue, and a refused rename leaves no such file,
  // which read() gives as "<absent>". The error line names ACTIONS.NEW when the rename is what
  // failed, and ACTION.ZEM when the read did.
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string console;
    Bytes catalogue;
    std::string err;
  } cases[] = {
      // The catalogue is small enough to reach the disk in one write.
      {"a full disk",
       {"ZEMTEST_FAULT=write:1"},
       cant_write,
       "",
       reason_line("ACTIONS.ZEM", error_words(EIO))},
      {"a sync refused",
       {"ZEMTEST_FAULT=sync:1"},
       cant_write,
       kCatalogue,
       reason_line("ACTIONS.ZEM", error_words(EIO))},
      // In place, but its name may not survive a power cut.
      {"the directory not synced after the rename",
       {"ZEMTEST_FAULT=dirsync:1"},
       cant_write,
       kCatalogue,
       reason_line("ACTIONS.ZEM",
                   "in place, but the directory could not be synced: " +
                       error_words(EIO))},
      {"the rename refused",
       {"ZEMTEST_FAULT=rename:1"},
       cant_write,
       "<absent>",
       reason_line("ACTIONS.NEW",
                   "cannot be renamed to ACTIONS.ZEM: " + error_words(EIO))},
      // The first read is the guard's look at USERS.ZEM.
      {"a failed read",
       {"ZEMTEST_FAULT=read:2"},
       "\nBuilding ACTIONS.ZEM...\n"
       "\nConverting old style ACTION.ZEM  :  0    "
       "\nCan't read ACTION.ZEM!!\n\n",
       "",
       reason_line("ACTION.ZEM", error_words(EIO))},
  };
  for (const auto& c : cases) {
    Installation inst;
    // The table is const, so the date is added to a copy. It is needed because the user stage
    // still succeeds here and its records are compared with kNewUsers.
    std::vector<std::string> env = c.env;
    env.push_back(kToday);
    Outcome r = run_program(kProbe, inst.dir(), {.env = env});
    EXPECT_EQ(visible(r.out),
              visible(console(kOldBanner + c.console + users_console(2) +
                              swap_console(false))))
        << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), c.catalogue) << c.what;
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

// A run that keeps the catalogue and reaches the user stage at once.
std::string with_kept_catalogue(const std::string& rest) {
  // Holds only when the test has written an ACTIONS.ZEM and the run gets "n" as input. Keeping the
  // catalogue also keeps that stage's writes, syncs and renames out of the count, so fault number
  // 1 of those kinds falls in the user stage.
  return kOldBanner +
         std::string("\nACTIONS.ZEM exists!  Overwrite (y/N)? N\n\n") + rest;
}

TEST(Oldtocur, UserFilesThatCannotBeOpenedEndTheRun) {
  // Ends at the counter's opening 0: these failures come before the first record is counted, so no
  // counter steps follow.
  const std::string start = "Converting old style USERS.ZEM:  0    ";
  {
    Installation inst;
    std::remove(inst.path("USERS.ZEM").c_str());
    // The catalogue stage does not look ahead: it finishes and keeps ACTIONS.ZEM, and only then is
    // the missing USERS.ZEM reported. Neither USERS.NEW nor USERS.OLD may appear in the listing.
    Outcome r = run_program(kExe, inst.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(visible(r.out),
              visible(console(kOldBanner + catalogue_console(2, 1) + start +
                              "\nCan't open USERS.ZEM!!\n\n")));
    EXPECT_EQ(r.err, reason_line("USERS.ZEM", missing_words()));
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), kCatalogue);
    EXPECT_EQ(inst.names(),
              (Names{"ACTION.ZEM", "ACTIONS.ZEM", "TALKTYPE.ZEM"}));
  }
  // An ordinary leftover USERS.NEW is simply overwritten, so it takes a directory or a read-only
  // file to block this stage.
  for (bool dir : {false, true}) {
    Installation inst;
    inst.write("ACTIONS.ZEM", "kept");
    if (dir) {
      inst.make_dir("USERS.NEW");
    } else {
      inst.write("USERS.NEW", "read-only");
      inst.make_read_only("USERS.NEW");
    }
    Outcome r = run_program(kExe, inst.dir(), {.input = "n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(visible(r.out), visible(console(with_kept_catalogue(
                                  start + "\nCan't open USERS.NEW!!\n\n"))));
    EXPECT_EQ(r.err, reason_line("USERS.NEW", dir ? "it is a directory"
                                                  : "it is read-only"));
    // The swap must not have begun: the old users are still under their own name and no backup was
    // made.
    EXPECT_EQ(inst.read("USERS.ZEM"), kOldUsers);
    EXPECT_FALSE(inst.has("USERS.OLD"));
  }
}

TEST(Oldtocur, EmptyAndShortUserFilesGiveAnEmptyOne) {
  // An old record takes 787 bytes, so 786 is the longest file that holds none: 786 / 787 gives 0
  // records. Such a file is no error. The swap goes ahead, USERS.ZEM ends up empty, and the short
  // piece is kept in USERS.OLD.
  for (const Bytes& users : {Bytes(), Bytes(786, 'q')}) {
    Installation inst;
    inst.write("ACTIONS.ZEM", "kept");
    inst.write("USERS.ZEM", users);
    Outcome r = run_program(kExe, inst.dir(), {.input = "n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(visible(r.out), visible(console(with_kept_catalogue(
                                  users_console(0) + swap_console(false)))));
    EXPECT_EQ(inst.read("USERS.ZEM"), "");
    EXPECT_EQ(inst.read("USERS.OLD"), users);
  }
}

// The swap's outcomes when a name is in the way.
TEST(Oldtocur, TheSwapNeverLosesAFile) {
  // A USERS.OLD that cannot be deleted blocks both renames in turn: USERS.ZEM cannot move to the
  // taken name, and so USERS.NEW finds USERS.ZEM still taken.
  for (bool dir : {false, true}) {
    Installation inst;
    inst.write("ACTIONS.ZEM", "kept");
    if (dir) {
      inst.make_dir("USERS.OLD");
    } else {
      inst.write("USERS.OLD", "read-only backup");
      inst.make_read_only("USERS.OLD");
    }
    Outcome r =
        run_program(kProbe, inst.dir(), {.input = "n", .env = {kToday}});
    EXPECT_EQ(r.status, 1);
    // The second and third arguments of swap_console stand for the first and the second rename
    // being refused; here both are, while the last block of this test expects only the second.
    EXPECT_EQ(visible(r.out),
              visible(console(with_kept_catalogue(
                  users_console(2) + swap_console(false, true, true)))));
    EXPECT_EQ(r.err,
              reason_line("USERS.ZEM",
                          "cannot be renamed to USERS.OLD, which could not be "
                          "deleted (" +
                              std::string(dir ? "it is a directory"
                                              : "it is read-only") +
                              "): " + taken_words()) +
                  reason_line("USERS.NEW", "cannot be renamed to USERS.ZEM: " +
                                               taken_words()));
    // Nothing is lost by the failure: the old users keep their name and the converted ones stay in
    // USERS.NEW for the operator to put in place.
    EXPECT_EQ(inst.read("USERS.ZEM"), kOldUsers);
    EXPECT_EQ(inst.read("USERS.NEW"), kNewUsers);
    if (!dir) {
      EXPECT_EQ(inst.read("USERS.OLD"), "read-only backup");
    }
  }
  {
    // Both renames done, but the directory could not be synced.
    Installation inst;
    // With the catalogue kept, the first directory sync of the run is the one that follows the
    // swap.
    inst.write("ACTIONS.ZEM", "kept");
    Outcome r =
        run_program(kProbe, inst.dir(),
                    {.input = "n", .env = {kToday, "ZEMTEST_FAULT=dirsync:1"}});
    EXPECT_EQ(r.status, 1);
    // The console reads like a good run; only standard error and the status tell that the new
    // names may not last.
    EXPECT_EQ(visible(r.out), visible(console(with_kept_catalogue(
                                  users_console(2) + swap_console(false)))));
    EXPECT_EQ(r.err, console(kNotSynced));
    EXPECT_EQ(inst.read("USERS.ZEM"), kNewUsers);
    EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers);
  }
  {
    // The second rename refused by the system.
    Installation inst;
    // The catalogue's own rename is avoided, so rename 2 is USERS.NEW to USERS.ZEM, after
    // USERS.ZEM has already become USERS.OLD.
    inst.write("ACTIONS.ZEM", "kept");
    Outcome r =
        run_program(kProbe, inst.dir(),
                    {.input = "n", .env = {kToday, "ZEMTEST_FAULT=rename:2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(visible(r.out),
              visible(console(with_kept_catalogue(
                  users_console(2) + swap_console(false, false, true)))));
    EXPECT_EQ(r.err,
              reason_line("USERS.NEW", "cannot be renamed to USERS.ZEM: " +
                                           error_words(EIO)));
    // The first rename is not undone. No USERS.ZEM is left, but its bytes are in USERS.OLD and the
    // converted ones in USERS.NEW.
    EXPECT_FALSE(inst.has("USERS.ZEM"));
    EXPECT_EQ(inst.read("USERS.OLD"), kOldUsers);
    EXPECT_EQ(inst.read("USERS.NEW"), kNewUsers);
  }
}

// A full disk, a failed read and too many users stop the run before the
// swap: USERS.NEW is removed and the other files stay as they were.
TEST(Oldtocur, FailuresOfTheUserStageChangeNothing) {
  // A hundred users, u0 to u99, make the output large enough to run into the size limit partway
  // instead of at its first byte.
  Bytes many;
  for (int i = 0; i < 100; i++)
    many += old_user(std::string("u").append(std::to_string(i)), "User", 'u');
  const std::string start = "Converting old style USERS.ZEM:  0    ";
  // Records are gathered before they are written: with two users the counter reaches 2 before the
  // first write can fail, and with the limit of 2048 * 40 = 81920 bytes it shows 64 of the 100. A
  // comma joins two faults. With the watch refused, the file's length is asked for again during
  // the conversion, so the fifth request fails after one record and the seventh after two.
  const struct {
    const char* what;
    Bytes users;
    RunOptions run;
    std::string console;
    std::string err;
    bool asked = true;  // false: refused by the guard's look, before it
  } cases[] = {
      {"disk full at once",
       kOldUsers,
       {.input = "n", .file_size_limit = 0},
       start + counter_steps(1, 2) + "\nCan't write USERS.NEW!!\n\n",
       // Standard error, a file here, is held to the same limit.
       ""},
      {"disk full later",
       many,
       {.input = "n", .file_size_limit = 2048 * 40},
       start + counter_steps(1, 64) + "\nCan't write USERS.NEW!!\n\n",
       reason_line("USERS.NEW", error_words(EFBIG))},
      {"the disk full at the first write, as the system says it",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=write:1:ENOSPC"}},
       start + counter_steps(1, 2) + "\nCan't write USERS.NEW!!\n\n",
       reason_line("USERS.NEW", full_words())},
      {"a write denied",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=write:1:EACCES"}},
       start + counter_steps(1, 2) + "\nCan't write USERS.NEW!!\n\n",
       reason_line("USERS.NEW", denied_words())},
      {"a read denied",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=read:1:EACCES"}},
       "\nCan't read USERS.ZEM!!\n\n",
       reason_line("USERS.ZEM", denied_words()),
       false},
      {"sync fails",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=sync:1"}},
       start + counter_steps(1, 2) + "\nCan't write USERS.NEW!!\n\n",
       reason_line("USERS.NEW", error_words(EIO))},
      {"read fails",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=read:1"}},
       "\nCan't read USERS.ZEM!!\n\n",
       reason_line("USERS.ZEM", error_words(EIO)),
       false},
      {"the length the watch holds fails",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=length:2"}},
       start + "\nCan't read USERS.ZEM!!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"length fails midway, unwatched",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=watch:1,length:5"}},
       start + counter_steps(1, 1) + "\nCan't read USERS.ZEM!!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
      {"length fails at the end, unwatched",
       kOldUsers,
       {.input = "n", .env = {"ZEMTEST_FAULT=watch:1,length:7"}},
       start + counter_steps(1, 2) + "\nCan't read USERS.ZEM!!\n\n",
       reason_line("USERS.ZEM", error_words(EIO))},
  };
  for (const auto& c : cases) {
    // A negative limit means that none is set. Where the system cannot limit file sizes, the cases
    // that need it are passed over and the others still run.
    if (c.run.file_size_limit >= 0 && !file_size_limits())
      continue;
    Installation inst;
    inst.write("ACTIONS.ZEM", "kept");
    inst.write("USERS.ZEM", c.users);
    // Any step of the swap would disturb this backup, so finding it unchanged shows that the swap
    // never started.
    inst.write("USERS.OLD", "backup");
    Outcome r = run_program(kProbe, inst.dir(), c.run);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(visible(r.out),
              visible(console(c.asked ? with_kept_catalogue(c.console)
                                      : kOldBanner + c.console)))
        << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(inst.read("USERS.ZEM"), c.users) << c.what;
    EXPECT_EQ(inst.read("USERS.OLD"), "backup") << c.what;
    // The listing has no USERS.NEW: the half-written file is removed. No date is set for these
    // runs, because the records they convert are thrown away.
    EXPECT_EQ(inst.names(), (Names{"ACTION.ZEM", "ACTIONS.ZEM", "TALKTYPE.ZEM",
                                   "USERS.OLD", "USERS.ZEM"}))
        << c.what;
  }
}

TEST(Oldtocur, AtMost32767Users) {
  // The last count accepted and the first refused. Without an ACTIONS.ZEM the second run asks
  // nothing, so its "n" goes unused and the catalogue is built.
  for (long records : {32767L, 32768L}) {
    Installation inst;
    if (records == 32767)
      inst.write("ACTIONS.ZEM", "kept");
    // Records of zero bytes only, which are all dropped, and read as no
    // layout's users: the operator's word takes them for 1.0x records.
    inst.write("USERS.ZEM", "");
    // The 786 extra bytes bring each file as close to one more record as it can get. 32767 * 787 +
    // 786 is 25788415, one byte short of 32768 records, and must still be accepted; an incomplete
    // record does not count towards the limit.
    inst.set_length("USERS.ZEM", records * 787 + 786);
    Outcome r = run_program(kExe, inst.dir(),
                            {.input = "n", .args = {"--layout=1.0x"}});
    // file_size returns an unsigned type, so the length is converted once here to avoid comparing
    // signed with unsigned below.
    const auto length = static_cast<std::uintmax_t>(records * 787 + 786);
    if (records == 32767) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(visible(r.out), visible(console(with_kept_catalogue(
                                    users_console(0) + swap_console(false)))));
    } else {
      // The catalogue stage comes first and keeps what it wrote; then the
      // user stage refuses the file.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(
          visible(r.out),
          visible(console(kOldBanner + catalogue_console(2, 1) +
                          "Converting old style USERS.ZEM:  0    "
                          "\nUSERS.ZEM holds more than 32767 users!!\n\n")));
      EXPECT_EQ(inst.read("ACTIONS.ZEM"), kCatalogue);
      // The size is compared rather than some 25 million bytes. Together with the two missing
      // names below, it shows that the refusal came before the swap and left no working file.
      EXPECT_EQ(std::filesystem::file_size(inst.path("USERS.ZEM")), length);
      EXPECT_FALSE(inst.has("USERS.NEW"));
      EXPECT_FALSE(inst.has("USERS.OLD"));
    }
  }
}

}  // namespace
