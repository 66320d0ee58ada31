// zemdump over files the programs wrote and over hand-made ones; the whole
// output compared to the byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "harness.h"
#include "installation.h"

namespace {

// The help, every status of every mode in it.
const char kHelp[] =
    "Usage: zemdump [--layout=LAYOUT] [--json] [--codepage=N] FILE\n"
    "       zemdump --check [--codepage=N] FILE\n"
    "       zemdump --plan [--json] [--codepage=N] [--all] [DIRECTORY]\n"
    "       zemdump --verify [--json] [--codepage=N] [--all] "
    "[--layout=LAYOUT]\n"
    "               [DIRECTORY]\n"
    "Shows the records of a ZEM user file, one line each.\n"
    "\n"
    "  --layout=LAYOUT  1.0x (787-byte records), 1.80wb (1024) or 1.81wb\n"
    "                   (2048); when not given, the marks, the records, the\n"
    "                   catalogue's sources beside the file and its length\n"
    "                   tell; with --verify, the layout of USERS.OLD where\n"
    "                   they cannot\n"
    "  --json           one JSON object per record, with every field\n"
    "  --check          check a 1.81wb file; exit 1 if a record is bad or\n"
    "                   the file is of another version\n"
    "  --plan           tell what an upgrade of the installation in\n"
    "                   DIRECTORY (default: here) will do; changes nothing\n"
    "  --verify         after the upgrade, prove that USERS.ZEM is exactly\n"
    "                   what it makes of USERS.OLD, and name the state of\n"
    "                   the installation; changes nothing\n"
    "  --all            with --plan or --verify, every item of each list,\n"
    "                   where the text shows the first 20 (and the plan 5\n"
    "                   blockers); JSON always holds all\n"
    "  --codepage=N     show the record texts as the characters of DOS\n"
    "                   code page N (437, 850, ...); without it, each byte\n"
    "                   outside printable ASCII is shown as its number\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done (with --check: all good), 1 with --check: a bad\n"
    "record or another version, 2 usage error or a file that cannot be read;\n"
    "in every mode 1 when the output cannot be written. --plan and --verify:\n"
    "     --plan                              --verify\n"
    "  0  ready: the run ends with 0, and     verified: USERS.ZEM in place "
    "and\n"
    "     nothing is lost                     proved, the catalogue the same\n"
    "                                         (or none after a 1.80wb "
    "upgrade)\n"
    "  1  the users are swapped in, but       differs, wrong program, used\n"
    "     something is lost or the run ends   since or uncertain: keep\n"
    "     with 1; or nothing to do:           USERS.OLD and the backup\n"
    "     upgraded (also used since),\n"
    "     interrupted, no users\n"
    "  2  usage error, or DIRECTORY cannot    usage error, or nothing "
    "upgraded\n"
    "     be read                             here to verify: not upgraded,\n"
    "                                         swap failed, second backup, a\n"
    "                                         file missing or unreadable\n"
    "  3  blocked, unknown or uncertain (the  interrupted: USERS.NEW verified\n"
    "     layout not told: --layout): the     but not in place: finish the\n"
    "     users will not be swapped in        swap, then verify again\n"
    "  4  -                                   the users verified in place,\n"
    "                                         ACTIONS.ZEM kept or incomplete\n";

const std::string kDump = ZEMDUMP_EXE;

// Runs zemdump with the scratch directory as its working directory, so the bare file names the
// tests pass lead to the files written through the same Scratch. It sets no input, environment or
// output fault; a test that needs one calls run_program itself.
Outcome dump(const Scratch& s, std::vector<std::string> args) {
  return run_program(kDump, s.dir(), {.args = std::move(args)});
}

// Runs the real conversion first and then reads both sides of it: the new USERS.ZEM in three modes
// and the USERS.OLD it leaves behind. The order matters, as there is no USERS.OLD before the
// conversion has run.
TEST(Zemdump, ShowsTheUsersOldtocurConverted) {
  Scratch s;
  // The middle record has an empty text_a, and the conversion drops it. So bob is record 1 in the
  // new file but still record 2 in USERS.OLD, and the expected outputs below differ by that one
  // line.
  s.write("USERS.ZEM", old_user("ann", "Ann Smith", 'a') +
                           old_user("", "Gone", 'g') +
                           old_user("bob", "Bob \"B\" Jones", 'b'));
  s.write("ACTIONS.ZEM", "kept");
  // The date is handed in through the environment because the conversion stamps it into the
  // records; with the real date the expected stamp_date would hold on one day only.
  Outcome up = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                           {.input = "n", .env = {"ZEMTEST_DATE=2026-03-24"}});
  // An ASSERT, not an EXPECT: the rest reads the files this run produces, and without them the
  // later failures would say nothing about zemdump.
  ASSERT_EQ(up.status, 0);

  Outcome text = dump(s, {"--layout=1.81wb", "USERS.ZEM"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(
      text.out,
      console("0  text_a=\"ann\"  text_b=\"Ann Smith\"  stamp_date=2026-03-24  "
              "mark=\"?\"\n"
              "1  text_a=\"bob\"  text_b=\"Bob \\\"B\\\" Jones\"  "
              "stamp_date=2026-03-24  mark=\"?\"\n"));

  // The layout is given here as a separate argument and above with an equals sign, so both
  // spellings of an option with a value are exercised.
  Outcome json = dump(s, {"--json", "--layout", "1.81wb", "USERS.ZEM"});
  // Slots 0 and 2 of both users are empty and share this text. Slot 1 has just its name filled and
  // slot 3 just its last text, so a slot or a text read from the wrong offset shows up in the
  // comparison.
  const std::string empty_slot =
      "{\"slot_name\":\"\",\"slot_text\":[\"\",\"\",\"\"]}";
  // The whole output is compared, so the order of the keys counts as well as their values. The
  // codepage is null, not a number, because no --codepage was given.
  EXPECT_EQ(
      json.out,
      console(
          "{\"record\":0,\"text_a\":\"ann\",\"text_b\":\"Ann Smith\","
          "\"text_c\":\"aaaaa\",\"slots\":[" +
          empty_slot +
          ",{\"slot_name\":\"aaa\",\"slot_text\":[\"\",\"\",\"\"]}," +
          empty_slot +
          ",{\"slot_name\":\"\",\"slot_text\":[\"\",\"\",\"aaaa\"]}],"
          "\"stamp_date\":\"2026-03-24\",\"mark\":\"?\",\"codepage\":null}\n"
          "{\"record\":1,\"text_a\":\"bob\",\"text_b\":\"Bob \\\"B\\\" "
          "Jones\",\"text_c\":\"bbbbb\",\"slots\":[" +
          empty_slot +
          ",{\"slot_name\":\"bbb\",\"slot_text\":[\"\",\"\",\"\"]}," +
          empty_slot +
          ",{\"slot_name\":\"\",\"slot_text\":[\"\",\"\",\"bbbb\"]}],"
          "\"stamp_date\":\"2026-03-24\",\"mark\":\"?\",\"codepage\":null}\n"));

  // Freshly converted records pass because the second half of each is still zero; a file that has
  // been in use can fail the same check, as NamesTheLayoutOfAFile shows with byte 1500.
  Outcome check = dump(s, {"--check", "USERS.ZEM"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, console("USERS.ZEM: 2 records, all good\n"));

  // The former file, guessed as 1.0x from its length.
  Outcome old = dump(s, {"USERS.OLD"});
  EXPECT_EQ(old.status, 0);
  // Three records of 787 bytes make 2361, which neither 1024 nor 2048 divides. The lines end after
  // text_b: for this layout no stamp_date and no mark are shown.
  EXPECT_EQ(old.out,
            console("0  text_a=\"ann\"  text_b=\"Ann Smith\"\n"
                    "1  text_a=\"\"  text_b=\"Gone\"\n"
                    "2  text_a=\"bob\"  text_b=\"Bob \\\"B\\\" Jones\"\n"));
}

TEST(Zemdump, EscapesWhatIsNotPrintable) {
  Scratch s;
  Bytes prev(1024, '\0');
  // The literal holds exactly the four bytes it replaces: a, 0x01, a backslash and 0xff. One of
  // another length would shift what follows, and the date and the mark would no longer lie at 917
  // and 925.
  prev.replace(41, 4, "a\x01\\\xff");
  prev.replace(0, 3, "\tb\x7f");
  // The year is stored low byte first, then the day, then the month: d0 07 is 0x07d0 = 2000, 01
  // the day and 02 the month, shown as 2000-02-01. Unequal day and month reveal a swap of the two.
  prev.replace(917, 4, "\xd0\x07\x01\x02", 4);
  prev[925] = '\x1b';
  s.write("PREV", prev + prev + prev);  // 3072 bytes: only 1024 divides it
  Outcome text = dump(s, {"PREV"});
  // One record holds the cases of the text form: a control character, DEL and a byte above 0x7f
  // become \xHH, and a backslash is doubled so that it cannot be taken for the start of an escape.
  std::string line =
      "text_a=\"a\\x01\\\\\\xff\"  text_b=\"\\x09b\\x7f\"  "
      "stamp_date=2000-02-01  mark=\"\\x1b\"\n";
  EXPECT_EQ(text.out, console("0  " + line + "1  " + line + "2  " + line));
  Outcome json = dump(s, {"--json", "PREV"});
  EXPECT_EQ(json.out.substr(0, json.out.find(",\"text_c\"")),
            "{\"record\":0,\"text_a\":\"a\\u0001\\\\\\u00ff\","
            "\"text_b\":\"\\u0009b\\u007f\"");
  EXPECT_NE(json.out.find("\"stamp_date\":\"2000-02-01\",\"mark\":\"\\u001b\","
                          "\"codepage\":null}"),
            std::string::npos);
}

// Joins one good record, nine copies with one fault each and a loose piece, then compares the full
// report. Record 0 is the good one, so the number in a message is the position of the faulty copy
// in the sum below.
TEST(Zemdump, CheckNamesEveryKindOfBadRecord) {
  Bytes good = current_user("ann", "Ann", 'a', 2026, 1, 2);
  // Returns a copy of the good record with the bytes at the given offset overwritten. The length
  // stays the same, so a fault in one record cannot move the start of the next.
  auto with = [&good](std::size_t at, const Bytes& bytes) {
    Bytes r = good;
    r.replace(at, bytes.size(), bytes);
    return r;
  };
  Scratch s;
  // A text is bad when no zero byte lies within its field, so each of these fills its field to the
  // last byte. Slots begin at 135 and are 196 bytes long: slot 2 has its name at 135 + 392 = 527,
  // and text 2 of slot 3 lies at 146 + 588 + 122 = 856. The zero mark is built as Bytes(1, '\0')
  // because a literal "\0" would convert to an empty string and change nothing. Bytes 1024 and
  // 2047 are the two ends of the half that must be zero.
  s.write("BAD", good + with(925, "!") + with(41, Bytes(16, 'x')) +
                     with(0, Bytes(41, 'x')) + with(72, Bytes(63, 'x')) +
                     with(135 + 196 * 2, Bytes(11, 'x')) +
                     with(146 + 196 * 3 + 61 * 2, Bytes(51, 'x')) +
                     with(2047, "\x01") + with(925, Bytes(1, '\0')) +
                     with(1024, "\x01") + "tail");
  // The four loose bytes get a line of their own but count neither as a record nor as a bad one:
  // 10 records, 9 bad.
  Outcome r = dump(s, {"--check", "BAD"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      console("record 1: mark is \"!\", not \"?\"\n"
              "record 2: text_a does not end within bytes 41-56\n"
              "record 3: text_b does not end within bytes 0-40\n"
              "record 4: text_c does not end within bytes 72-134\n"
              "record 5: slot 2 slot_name does not end within bytes 527-537\n"
              "record 6: slot 3 slot_text 2 does not end within bytes 856-906\n"
              "record 7: byte 2047 is not zero\n"
              "record 8: mark is \"\\x00\", not \"?\"\n"
              "record 9: byte 1024 is not zero\n"
              "the last 4 bytes are no whole record\n"
              "BAD: 10 records, 9 bad\n"));
}

// Without --layout the records tell a 1.81wb file, and the length the
// others; --check names a file of another version in one line.
TEST(Zemdump, NamesTheLayoutOfAFile) {
  Bytes prev(1024, '\0');
  prev.replace(41, 3, "ann");
  prev.replace(0, 3, "Ann");
  const Bytes current = current_user("bob", "Bob", 'b', 2026, 12, 22);
  Bytes live = current;  // a 1.81wb file in use fills its second halves
  // Byte 1500 lies in the second half, 1024 to 2047. It must not keep the dump from seeing a
  // 1.81wb file, yet --check reports it, so the same file gives status 0 in one mode and 1 in the
  // other.
  live[1500] = 'z';
  // A date and a mark of zero bytes are shown as they are, as 0000-00-00 and \x00; they are no
  // reason to refuse the record.
  const std::string prev_line =
      "text_a=\"ann\"  text_b=\"Ann\"  stamp_date=0000-00-00  mark=\"\\x00\"\n";
  const std::string current_line =
      "text_a=\"bob\"  text_b=\"Bob\"  stamp_date=2026-12-22  mark=\"?\"\n";
  Scratch s;
  // The length alone fits two records of 1024 or one of 2048. The missing mark decides for 1.80wb,
  // so two lines are expected.
  s.write("PREV2", prev + prev);  // 2048 bytes, and no mark
  s.write("CURRENT", current + live);
  s.write("OLD", old_user("cy", "Cy", 'c') + old_user("di", "Di", 'd'));
  // The file is the last argument in each row, which is why the loop below names a failing case by
  // args.back().
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"PREV2"}, 0, "0  " + prev_line + "1  " + prev_line},
      {{"CURRENT"}, 0, "0  " + current_line + "1  " + current_line},
      {{"--check", "OLD"}, 1, "OLD is a 1.0x user file, not 1.81wb\n"},
      {{"--check", "PREV2"}, 1, "PREV2 is a 1.80wb user file, not 1.81wb\n"},
      {{"--check", "CURRENT"},
       1,
       "record 1: byte 1500 is not zero\nCURRENT: 2 records, 1 bad\n"},
  };
  for (const auto& c : cases) {
    Outcome r = dump(s, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(visible(r.out), visible(console(c.out))) << c.args.back();
  }
}

TEST(Zemdump, FollowsTheUsualConventions) {
  Scratch s;
  // 1000 is a multiple of none of the record lengths 787, 1024 and 2048, so the length settles
  // nothing and zemdump has to ask for --layout.
  s.write("AMBIGUOUS", Bytes(1000, '\0'));
  s.write("EMPTY", "");
  // An empty err means that the message is not compared in this table. ABSENT and NO-SUCH-DIR have
  // theirs checked among the refusals below, since the reason in it depends on the system. The
  // file A is never written: the complaint about the options has to come before any attempt to
  // open it.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "zemdump: no file given\n"},
      {{"A", "B"}, 2, "zemdump: one file only\n"},
      {{"--frobnicate", "A"}, 2, "zemdump: unknown option '--frobnicate'\n"},
      {{"--layout=2.0", "A"},
       2,
       "zemdump: unknown layout '2.0' (1.0x, 1.80wb or 1.81wb)\n"},
      {{"--layout"}, 2, "zemdump: --layout needs a value\n"},
      {{"--check", "--json", "A"},
       2,
       "zemdump: --check and --json do not go together\n"},
      {{"--check", "--layout=1.0x", "A"},
       2,
       "zemdump: --check checks 1.81wb files only\n"},
      {{"AMBIGUOUS"},
       2,
       "zemdump: cannot tell the layout of AMBIGUOUS from its length (1000 "
       "bytes); give --layout\n"},
      {{"ABSENT"}, 2, ""},
      {{"EMPTY"}, 0, ""},
      {{"--plan", "--check"},
       2,
       "zemdump: --plan goes with --json, --codepage and --all only\n"},
      {{"--plan", "--layout=1.0x"},
       2,
       "zemdump: --plan goes with --json, --codepage and --all only\n"},
      {{"--plan", "NO-SUCH-DIR"}, 2, ""},
      {{"--plan", "--verify"}, 2, "zemdump: --plan or --verify, not both\n"},
      {{"--all", "A"},
       2,
       "zemdump: --all goes with --plan and --verify only\n"},
      {{"--check", "--all", "A"},
       2,
       "zemdump: --all goes with --plan and --verify only\n"},
      {{"--verify", "--check"},
       2,
       "zemdump: --verify goes with --json, --codepage, --all and a "
       "--layout of 1.0x or 1.80wb only\n"},
  };
  for (const auto& c : cases) {
    Outcome r = dump(s, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Holds for the failures and for the empty file alike: nothing goes to standard output, so a
    // caller that reads it never takes a message for a record.
    EXPECT_EQ(r.out, console(""));
    // The hint at the help follows a mistake in the arguments, and also a layout that cannot be
    // told, as --layout is the way out. The file and directory failures below end without it.
    if (c.status == 2 && !c.err.empty()) {
      EXPECT_EQ(r.err, console(c.err + "Try 'zemdump --help'.\n"));
    }
  }
  // Each with the system's reason, or the run's own.
  s.make_dir("A-DIRECTORY");
  const struct {
    std::vector<std::string> args;
    std::string says;  // in this system's words
    std::string why;   // the reason, as the system or zemdump gives it
    bool own = false;  // zemdump's, in this system's words
  } refusals[] = {
      {{"ABSENT"},
       "zemdump: ABSENT: cannot open it for reading: ",
       missing_words()},
      {{"A-DIRECTORY"},
       "zemdump: A-DIRECTORY: cannot open it for reading: ",
       "it is a directory",
       true},
      // As the library of the language tells a folder it cannot enter.
      {{"--plan", "NO-SUCH-DIR"},
       "zemdump: NO-SUCH-DIR: cannot enter the directory: ",
       std::make_error_code(std::errc::no_such_file_or_directory).message()},
  };
  for (const auto& c : refusals) {
    Outcome r = dump(s, c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    // The expected line is put together in three parts because they come from different sources:
    // the system's reason is joined on unchanged, while a reason of zemdump's own goes through
    // in_words first.
    EXPECT_EQ(r.err, console(c.says) + (c.own ? in_words(c.why) : c.why) +
                         console("\n"));
  }
  Outcome help = dump(s, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, console(kHelp));
  EXPECT_EQ(dump(s, {"-h"}).out, help.out);
  // The version is joined to the literals around it at compile time, so ZEM_VERSION has to be a
  // string literal and not a number.
  EXPECT_EQ(dump(s, {"--version"}).out, console("zemdump " ZEM_VERSION "\n"));
  // The refused file still holds its 1000 zero bytes after the runs.
  EXPECT_EQ(s.read("AMBIGUOUS"), Bytes(1000, '\0'));
}

// Output that does not arrive is no result, in every mode.
// A full disk is a failure with its message; a reader that has gone (a
// closed pipe, as "zemdump USERS.ZEM | head" leaves it) ends zemdump
// quietly, with the status of what it had found.
TEST(Zemdump, AFailedWriteOfTheOutputIsAFailureAGoneReaderIsNot) {
  if (!output_faults())
    GTEST_SKIP() << "standard output cannot be made to fail here";
  Scratch s;
  s.write("USERS", old_user("ann", "Ann", 'a'));
  s.write("GOOD", current_user("ann", "Ann", 'a', 2026, 12, 22));
  s.write("BAD", current_user("ann", "Ann", 'a', 2026, 12, 22) + "tail");
  // With --plan on the scratch directory the status is 1 because there is no USERS.ZEM in it: the
  // help counts "no users" as nothing to do. BAD gives 1 for the piece after its record.
  const struct {
    std::vector<std::string> args;
    int gone;  // the status when the reader has gone
  } modes[] = {{{"--help"}, 0},          {{"--version"}, 0},
               {{"USERS"}, 0},           {{"--json", "USERS"}, 0},
               {{"--check", "GOOD"}, 0}, {{"--check", "BAD"}, 1},
               {{"--plan", "."}, 1}};
  for (Output where : {Output::full_disk, Output::closed_pipe})
    for (const auto& m : modes) {
      // Calls run_program directly, since dump() has no way to choose where the output goes.
      Outcome r =
          run_program(ZEMDUMP_EXE, s.dir(), {.args = m.args, .output = where});
      const bool full = where == Output::full_disk;
      // A full disk gives 1 whatever the mode found, so --help and a good --check fail as well;
      // with the reader gone the status stays that of the finding, 0 for GOOD and 1 for BAD.
      EXPECT_EQ(r.status, full ? 1 : m.gone) << m.args[0];
      // Writing to a closed pipe raises SIGPIPE on POSIX systems, and its default action kills the
      // process. Zero here means that zemdump ended by itself, with a status of its own.
      EXPECT_EQ(r.signal, 0) << m.args[0];
      EXPECT_EQ(r.err, full ? "zemdump: cannot write the output\n" : "")
          << m.args[0];
    }
}

// --check on the edges of a file: nothing at all, and a piece after the
// last whole record.
TEST(Zemdump, CheckCountsAnEmptyFileAndFailsAPiece) {
  Scratch s;
  s.write("EMPTY", "");
  s.write("PIECE", current_user("ann", "Ann", 'a', 2026, 12, 22) + "tail");
  Outcome empty = dump(s, {"--check", "EMPTY"});
  EXPECT_EQ(empty.status, 0);
  // An empty file passes, but the line leaves out "all good", as no record was looked at.
  EXPECT_EQ(empty.out, console("EMPTY: 0 records\n"));
  Outcome piece = dump(s, {"--check", "PIECE"});
  EXPECT_EQ(piece.status, 1);
  // Status 1 together with "0 bad": the piece fails the file although the one whole record is
  // good, so a script has to go by the status and not by the count.
  EXPECT_EQ(piece.out, console("the last 4 bytes are no whole record\n"
                               "PIECE: 1 records, 0 bad\n"));
}

}  // namespace

namespace {

// Two 1.80wb records whose texts hold bytes of a DOS code page: 0x81 ü,
// 0xA4 ñ, 0xE1 ß in both 437 and 850, and 0x9B, ¢ in 437 but ø in 850.
Bytes code_page_records() {
  Bytes a(1024, '\0'), b(1024, '\0');
  a.replace(41, 6, "M\x81ller");
  // The literal is split after \xa4 because a hex escape takes in as many hex digits as follow,
  // and the "a" of the text is one. "M\x81ller" needs no split, as "l" is not a hex digit. The
  // pieces still add up to the six bytes replaced.
  a.replace(0, 6,
            "Pe\xa4"
            "a \x9b");
  b.replace(41, 6,
            "Stra\xe1"
            "e");
  // A control character in a text: it must stay \x01 under each code page tried below, or a record
  // could send control codes to the terminal.
  b.replace(0, 2, "\x01x");
  return a + b;
}

}  // namespace

// --codepage shows the texts as the characters of a DOS code page, in
// every mode; a byte the converter rejects, or makes a control character,
// is shown as it is without one, and so is everything without the option.
TEST(Zemdump, ShowsTheTextsInTheCodePageGiven) {
  Scratch s;
  s.write("PREV", code_page_records());
  const std::string tail = "  stamp_date=0000-00-00  mark=\"\\x00\"\n";
  // The columns are the option, the full text output, the start of record 0 in JSON and the
  // codepage value at the end of a JSON line. Byte 0x9b tells the pages apart: a cent sign in 437,
  // an o with stroke in 850 and a single closing angle quote in 1252.
  const struct {
    const char* option;  // nullptr: none
    std::string text, json, codepage;
  } cases[] = {
      {nullptr,
       "0  text_a=\"M\\x81ller\"  text_b=\"Pe\\xa4a \\x9b\"" + tail +
           "1  text_a=\"Stra\\xe1e\"  text_b=\"\\x01x\"" + tail,
       "{\"record\":0,\"text_a\":\"M\\u0081ller\",\"text_b\":\"Pe\\u00a4a "
       "\\u009b\"",
       "null"},
      {"--codepage=437",
       "0  text_a=\"M\xc3\xbcller\"  text_b=\"Pe\xc3\xb1"
       "a \xc2\xa2\"" +
           tail +
           "1  text_a=\"Stra\xc3\x9f"
           "e\"  text_b=\"\\x01x\"" +
           tail,
       "{\"record\":0,\"text_a\":\"M\xc3\xbcller\",\"text_b\":\"Pe\xc3\xb1"
       "a \xc2\xa2\"",
       "437"},
      {"--codepage=850",
       "0  text_a=\"M\xc3\xbcller\"  text_b=\"Pe\xc3\xb1"
       "a \xc3\xb8\"" +
           tail +
           "1  text_a=\"Stra\xc3\x9f"
           "e\"  text_b=\"\\x01x\"" +
           tail,
       "{\"record\":0,\"text_a\":\"M\xc3\xbcller\",\"text_b\":\"Pe\xc3\xb1"
       "a \xc3\xb8\"",
       "850"},
      // Linux's converter rejects 0x81 in 1252, Windows' makes it U+0081.
      {"--codepage=1252",
       "0  text_a=\"M\\x81ller\"  text_b=\"Pe\xc2\xa4"
       "a \xe2\x80\xba\"" +
           tail +
           "1  text_a=\"Stra\xc3\xa1"
           "e\"  text_b=\"\\x01x\"" +
           tail,
       "{\"record\":0,\"text_a\":\"M\\u0081ller\",\"text_b\":\"Pe\xc2\xa4"
       "a \xe2\x80\xba\"",
       "1252"},
  };
  for (const auto& c : cases) {
    // The two records make 2048 bytes, a length that fits 1.80wb and 1.81wb; naming the layout
    // keeps this test apart from the guessing.
    std::vector<std::string> args = {"--layout=1.80wb", "PREV"};
    // Put in front so that args[0], printed when a comparison fails, names the code page. Without
    // an option it is the --layout argument.
    if (c.option != nullptr)
      args.insert(args.begin(), c.option);
    Outcome text = dump(s, args);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, console(c.text)) << args[0];
    args.insert(args.begin(), "--json");
    Outcome json = dump(s, args);
    EXPECT_EQ(json.out.substr(0, json.out.find(",\"text_c\"")), c.json)
        << args[0];
    // Searches from the end and compares through to the end of the output, so this is the last
    // record's value with its closing brace and line end, while the comparison above covers the
    // first record.
    EXPECT_EQ(json.out.substr(json.out.rfind(",\"codepage\":")),
              console(",\"codepage\":" + c.codepage + "}\n"))
        << args[0];
  }
  // A number without a code page and a name that is no number get the same answer. The 11 skipped
  // characters are "--codepage=", which leaves the value as the message quotes it.
  for (const char* unknown : {"--codepage=99999", "--codepage=cp437"}) {
    Outcome r = dump(s, {unknown, "PREV"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, console(""));
    EXPECT_EQ(r.err, console("zemdump: unknown code page '" +
                             std::string(unknown + 11) +
                             "' (this system's converter does not know it)\n"
                             "Try 'zemdump --help'.\n"));
  }
}

// The plan quotes a dropped user's texts as the dump does; its JSON holds
// the same line, with \u00HH, or the characters of the code page.
TEST(Zemdump, ThePlanQuotesTextsAsTheDumpDoes) {
  Scratch s;
  s.write("ACTION.ZEM", "");
  // The first user has an empty text_a, which is what gets it dropped; ann is there to be kept, so
  // the plan must count one dropped user and not two.
  s.write("USERS.ZEM", old_user("",
                                "Stra\xe1"
                                "e") +
                           old_user("ann", "Ann"));
  const struct {
    const char* option;
    std::string text, json;
  } cases[] = {
      {nullptr, "text_b=\"Stra\\xe1e\"", "text_b=\\\"Stra\\u00e1e\\\""},
      {"--codepage=437",
       "text_b=\"Stra\xc3\x9f"
       "e\"",
       "text_b=\\\"Stra\xc3\x9f"
       "e\\\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--plan"};
    if (c.option != nullptr)
      args.push_back(c.option);
    Outcome text = dump(s, args);
    const std::string line =
        "Dropped users: 1\n  record 0 will be dropped: text_a=\"\"  " + c.text +
        "\n";
    EXPECT_NE(text.out.find(console(line)), std::string::npos) << text.out;
    args.push_back("--json");
    Outcome json = dump(s, args);
    const std::string problems =
        "\"record 0 will be dropped: text_a=\\\"\\\"  " + c.json + "\"";
    // The search starts at the "problems" key, so the same line earlier in the output does not
    // count. If the key is missing, the inner find gives npos, the outer one then finds nothing,
    // and the test fails.
    EXPECT_NE(json.out.find(problems, json.out.find("\"problems\":")),
              std::string::npos)
        << json.out;
  }
}

// A name is shown with its control characters and the bytes of an invalid
// sequence as \xHH, so that no name can clear a terminal or forge lines;
// any other character is shown as itself. Windows allows no control
// character in a name: there the names hold letters of any alphabet, and a
// path longer than MAX_PATH.
TEST(Zemdump, ShowsEveryNameEscapedAndWhole) {
  Scratch s;
  if (console_uses_crlf()) {
    const std::string cyrillic =
        "\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5";
    std::string deep = cyrillic;
    // Adds five folders of 60 characters, each with its separator: 5 * 61 = 305, already more than
    // the 260 of MAX_PATH before the scratch directory is counted, while each single name stays
    // well within the limit for one component.
    for (char c : {'a', 'b', 'c', 'd', 'e'})
      deep.append(1, '\\').append(60, c);
    const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac";
    const std::string emoji = "\xf0\x9f\x98\x80";
    for (const std::string& name : {cyrillic, deep}) {
      // The names are UTF-8 bytes, and on Windows a path made from a plain narrow string is read
      // in the system's code page; u8path says which encoding is meant.
      std::filesystem::create_directories(
          std::filesystem::u8path(s.path(name)));
      Outcome r = dump(s, {"--plan", name});
      // The folders hold no user file yet, so the plan has nothing to do and ends with 1. The
      // copies of USERS.ZEM are made after this loop for that reason.
      EXPECT_EQ(r.status, 1) << r.err;
      // A name wider than the rest of the line stands whole on the next.
      const std::string dir = host_path(s.dir()) + "\\" + name;
      const std::string head =
          console(name == deep ? "Upgrade plan for\n  " + dir + "\n"
                               : "Upgrade plan for " + dir + "\n");
      EXPECT_EQ(r.out.substr(0, head.size()), head);
    }
    // A file in such a folder is read as --plan reads the folder.
    s.write("ONE", current_user("ann", "Ann", 'a', 2026, 12, 22));
    for (const std::string& name : {cyrillic, cjk, emoji, deep}) {
      // Two of the four folders exist from the loop above; create_directories accepts that without
      // an error.
      std::filesystem::create_directories(
          std::filesystem::u8path(s.path(name)));
      std::filesystem::copy_file(
          std::filesystem::u8path(s.path("ONE")),
          std::filesystem::u8path(s.path(name) + "\\USERS.ZEM"));
      const std::string file = name + "\\USERS.ZEM";
      Outcome r = dump(s, {file});
      EXPECT_EQ(r.status, 0) << r.err;
      // Both streams are joined so that a stray message on standard error fails the comparison
      // too.
      EXPECT_EQ(r.out + r.err, console("0  text_a=\"ann\"  text_b=\"Ann\"  "
                                       "stamp_date=2026-12-22  mark=\"?\"\n"));
      Outcome c = dump(s, {"--check", file});
      EXPECT_EQ(c.status, 0) << c.err;
      EXPECT_EQ(c.out + c.err, console(file + ": 1 records, all good\n"));
    }
    return;
  }
  // One name with the awkward cases: a line feed, the escape sequence that clears a screen, 0xff,
  // which never occurs in UTF-8, and a valid two-byte u with diaeresis. In the expected form
  // below, that last character alone of these stays as it is.
  const std::string name = "a\nb\x1b[2J\xff\xc3\xbc";
  const std::string seen = "a\\x0ab\\x1b[2J\\xff\xc3\xbc";
  s.make_dir(name);
  s.write(name + "/USERS.ZEM", previous_users(1, '\0'));
  Outcome r = dump(s, {"--plan", name});
  // Cuts at the first line feed. Were the one in the name printed raw, the first line would end in
  // the middle of the name and the comparison would fail.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "Upgrade plan for " + s.path(seen) + "\n");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // With an "x" added the name leads to nothing, so the three modes have to quote it in an error
  // message, where the same escaping must hold.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--plan", name + "x"}, {"--check", name + "x"}, {name + "x"}}) {
    Outcome e = dump(s, args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "zemdump: " + seen + "x: " +
                         (args[0] == "--plan" ? "cannot enter the directory"
                                              : "cannot open it for reading") +
                         ": " + missing_words() + "\n");
  }
  // The escaping covers the path as given on the command line, and the file name after the slash
  // is kept, so the user sees which file is meant.
  Outcome check = dump(s, {"--check", name + "/USERS.ZEM"});
  EXPECT_EQ(check.out, seen + "/USERS.ZEM is a 1.80wb user file, not 1.81wb\n");
}
