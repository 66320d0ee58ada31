// zemdump --verify against real upgrades and real mistakes: each
// installation is upgraded by a program (or, where the guard refuses the
// run, by the conversion code itself), or left as a mistake leaves it,
// and the verification must name the state, the catalogue's verdict and
// what to do, and end with the status of that state.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "harness.h"
#include "installation.h"
#include "json_fields.h"
#include "record.h"
#include "screen.h"
#include "users.h"

namespace {

namespace fs = std::filesystem;

// The text of every proof keeps to the screen, the JSON's too.
Outcome verify(const Scratch& s, bool json) {
  // The text run is made and checked against the screen even when the caller wants JSON, so
  // verify(s, true) runs zemdump twice over the same directory and hands back only the second
  // outcome. A text that breaks the screen's rules therefore fails JSON tests too.
  Outcome text =
      run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--verify", s.dir()}});
  expect_screen(text, false, s.dir());
  if (!json)
    return text;
  return run_program(ZEMDUMP_EXE, s.dir(),
                     {.args = {"--verify", "--json", s.dir()}});
}

// Five users: one dropped by the rule, one with a text_c longer than
// 1.81wb has room for; a trailing piece.
Bytes five_old_users() {
  // Counted from 0, the records are ann, bob, the nameless one, cy and dee. The expected texts
  // rest on these places: record 2 is the one dropped, so five old users become four, and dee, old
  // record 4, becomes new record 3.
  Bytes users = old_user("ann", "Ann") + old_user("bob", "Bob") +
                old_user("", "Gone") + old_user("cy", "Cy") +
                old_user("dee", "Dee");
  // Record 3 starts at 3 * 787 = 2361, so the 70 bytes from 2418 on belong to cy. As many bytes go
  // in as come out, which keeps the later records at their places.
  users.replace(3 * 787 + 57, 70, Bytes(70, 'T'));
  // The file is 5 * 787 + 4 = 3939 bytes long. The four bytes are no whole record, so a conversion
  // leaves them behind and the proof reports a piece of 4.
  return users + "tail";
}

// Gives a run both catalogue sources as well as users. The messages count two entries from
// ACTION.ZEM and one from TALKTYPE.ZEM, so a complete catalogue holds three.
void old_installation(const Scratch& s) {
  s.write("USERS.ZEM", five_old_users());
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
}

// Three unmarked 1024-byte records: whole records of 1024 bytes only.
void previous_installation(const Scratch& s) {
  // No catalogue sources are laid out here, in keeping with the catalogue state "none" that the
  // rows built on this expect.
  s.write("USERS.ZEM", previous_users(3, 'x'));
}

// Changes one byte in place and leaves the length alone. The offset counts from the start of the
// file and must lie inside it, since the index is not checked: byte 925 of record 1 is 2048 + 925.
void poke(const Scratch& s, const char* name, std::size_t at, char c) {
  Bytes b = s.read(name);
  b[at] = c;
  s.write(name, b);
}

// USERS.OLD is what OLDTOCUR's conversion made USERS.ZEM from, as a run
// would, where the guard refuses the run.
void convert_as_old(const Scratch& s) {
  // The whole source is in memory before anything is renamed or written, so the two file steps at
  // the end cannot disturb what is converted.
  const Bytes old = s.read("USERS.ZEM");
  Bytes made;
  // Only whole 787-byte records are taken. Three 1024-byte records are 3072 bytes, which gives
  // records at 0, 787 and 1574 and leaves 711 bytes unread, as a fourth would need 3148.
  for (std::size_t at = 0; at + 787 <= old.size(); at += 787) {
    CurrentRecord rec;
    // A false result means the user is dropped, and nothing is appended for it. The records of the
    // new file are then numbered lower than their sources from that point on.
    if (convert_user(reinterpret_cast<const unsigned char*>(old.data() + at),
                     rec))
      made.append(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes);
  }
  // The rename has to come before the write: done the other way round, the write would replace the
  // source and USERS.OLD would end up holding the converted users.
  fs::rename(s.path("USERS.ZEM"), s.path("USERS.OLD"));
  s.write("USERS.ZEM", made);
}

// These two programs take their date and their faults from the environment, which keeps the
// expected dates fixed at 2026-12-22 and lets a row make a chosen write fail. The verification
// itself mostly runs the plain ZEMDUMP_EXE.
const char kOld[] = OLDTOCUR_PROBE_EXE;
const char kPrv[] = PRVTOCUR_PROBE_EXE;

// One row of the table. The test calls lay_out, runs program if there is one, calls after if it is
// set, and then verifies twice, as text and as JSON. Damage that must be there before the upgrade
// belongs in lay_out, damage to its result in after.
struct State {
  const char* what;
  std::function<void(const Scratch&)> lay_out;
  const char* program;  // run in it, or nullptr
  std::function<void(const Scratch&)> after;
  // The status of zemdump --verify, not of the upgrade. In the rows below 0 is a proved upgrade
  // with nothing left to do, 4 proved users with a catalogue that is incomplete or kept, 3 an
  // interrupted swap, 1 an upgrade that is wrong, uncertain, changed or used since, and 2 no
  // upgrade to prove or files that cannot be verified.
  int status;
  std::vector<std::string> verdict;  // the lines before the files' details
  // This and the next two fields are pasted into the expected JSON as they stand. A string must
  // bring its own quotes, which is what lets a row ask for a bare null instead.
  const char* name;                  // JSON "verdict", or "null"
  const char* evidence;              // JSON "evidence"
  const char* catalogue;             // JSON "catalogue_state"
  // What the upgrade reads as its answer. With "y" an ACTIONS.ZEM is built anew; the row that
  // answers "n" finds its older catalogue kept.
  std::string input = "y";
  std::vector<std::string> env = {};
  // The guard refuses a file whose layout it cannot tell or that belongs to the other program, so
  // the rows that need such a run pass --layout here.
  std::vector<std::string> args = {};  // the operator's word, where given
};

// A verdict's words, however the screen breaks its lines: a quoted
// command stands on a line of its own, without its quotes and the comma
// after it.
std::string words(const std::string& text) {
  // Reduces a text to words with single blanks between them, so that a comparison does not depend
  // on where lines break. For example, a line "back with", then an indented "ren A B" on its own
  // line, then "then run", gives "back with ren A B then run".
  std::string w;
  for (char c : text) {
    // Both sides of a comparison must pass through this function, since it drops each comma and
    // quote, not only those around a command: "USERS.OLD, record" becomes "USERS.OLD record".
    if (c == '"' || c == ',' || c == '\r')
      continue;
    if (c == '\n' || c == ' ') {
      // Blanks at the start are dropped and a run of blanks or line ends gives one blank. A blank
      // at the very end is kept, so texts that differ only there still compare unequal.
      if (!w.empty() && w.back() != ' ')
        w += ' ';
      continue;
    }
    w += c;
  }
  return w;
}

// The lines up to the first detail of the files, each with the lines
// that carry it on, in words.
std::vector<std::string> verdict_lines(const std::string& out) {
  // Collects the verdict from the top of the output and stops at the first line that is neither a
  // verdict line nor the continuation of one. For an honest upgrade that is "USERS.OLD: ...", as
  // the match on "Users:" minds upper and lower case.
  std::vector<std::string> lines;
  std::size_t at = 0;
  const std::string eol = console_uses_crlf() ? "\r\n" : "\n";
  while (at < out.size()) {
    std::size_t end = out.find(eol, at);
    const std::string line = out.substr(at, end - at);
    // Two leading blanks mark a line that carries on the one before it. The test for an empty list
    // keeps an indented first line from being joined to an entry that does not exist.
    const bool more = line.rfind("  ", 0) == 0 && !lines.empty();
    if (!more && line.rfind("Users:", 0) != 0 &&
        line.rfind("Catalogue:", 0) != 0 && line.rfind("Problem:", 0) != 0 &&
        line.rfind("Next:", 0) != 0 && line.rfind("Cannot verify:", 0) != 0)
      break;
    // The joined text goes through words() again, which shrinks the blank added here and the
    // indent of the line to a single blank. A sentence broken over three lines ends up as one
    // entry.
    if (more)
      lines.back() = words(lines.back() + " " + line);
    else
      lines.push_back(words(line));
    at = end + eol.size();
  }
  return lines;
}

TEST(Verify, NamesEveryStateWithWhatToDo) {
  // The commands in the advice follow the platform's shell. The flag -n keeps mv from replacing a
  // file that is already there, which ren refuses by itself.
  const std::string mv = console_uses_crlf() ? "ren" : "mv -n";
  const std::string same =
      "Catalogue: same: ACTIONS.ZEM is the catalogue of ACTION.ZEM and "
      "TALKTYPE.ZEM";
  const std::string none =
      "Catalogue: none: a 1.80wb upgrade builds no catalogue";
  const std::string start =
      "Next: start ZEM; delete USERS.OLD once it runs well";
  // Shared by the rows that end with status 4, where the users are proved and only the catalogue
  // needs work. It stands in place of the plain advice to start ZEM.
  const std::string proved =
      "Next: the users need nothing more; start ZEM once the catalogue is "
      "mended";
  // Begins in lower case since it is only the tail of a sentence: rows put "Next: " before it, or
  // "Next: put ACTION.ZEM back, then ".
  const std::string rebuild =
      "build the catalogue alone as RECOVERY in the manual of oldtocur says";
  // The shell form is guarded at both ends. The first test stops the chain when USERS.181 exists,
  // before anything is renamed. The last one is needed because mv -n may skip a rename and still
  // report success: if USERS.OLD is still there, the whole command fails.
  const std::string put_back =
      mv == "ren" ? "\"ren USERS.ZEM USERS.181 && ren USERS.OLD USERS.ZEM\""
                  : "\"[ ! -e USERS.181 ] && mv -n USERS.ZEM USERS.181 && mv "
                    "-n USERS.OLD USERS.ZEM && [ ! -e USERS.OLD ]\"";
  const std::string both_ways =
      "Next: look at the names both ways: \"zemdump --layout=1.0x USERS.OLD\" "
      "and \"zemdump --layout=1.80wb USERS.OLD\"";
  const std::string look_first =
      "Next: keep USERS.OLD, and look at the records that differ with "
      "\"zemdump USERS.ZEM\" and \"zemdump USERS.OLD\" before anything else";
  // Each row changes one thing against an honest upgrade where it can, so that a failure points to
  // one cause. The order of the verdict matters: the lines are compared one by one, users first,
  // then catalogue, problems and next steps.
  const State states[] = {
      {.what = "an honest upgrade by oldtocur",
       .lay_out = old_installation,
       .program = kOld,
       .after = nullptr,
       .status = 0,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            same, start},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "an honest upgrade by prvtocur",
       .lay_out = previous_installation,
       .program = kPrv,
       .after = nullptr,
       .status = 0,
       .verdict =
           {"Users: verified: USERS.ZEM is PRVTOCUR's widening of USERS.OLD, "
            "record for record",
            none, start},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"none\""},
      {.what = "an honest upgrade, and an older backup a run was deleting",
       .lay_out = previous_installation,
       .program = kPrv,
       .after =
           [](const Scratch& s) { s.write("USERS.OLD.4242.del", "older"); },
       .status = 0,
       .verdict =
           {"Users: verified: USERS.ZEM is PRVTOCUR's widening of USERS.OLD, "
            "record for record",
            none,
            "Problem: USERS.OLD.4242.del is an older backup that a run was "
            "deleting: keep it until \"zemdump --verify\" says verified, then "
            "delete it",
            start},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"none\""},
      {.what = "prvtocur on a 1.0x file, its sources put back after",
       .lay_out =
           [](const Scratch& s) { s.write("USERS.ZEM", five_old_users()); },
       .program = kPrv,
       .after = [](const Scratch& s) { s.write("ACTION.ZEM", kTwoActions); },
       .status = 1,
       .verdict = {"Users: wrong program: USERS.ZEM is PRVTOCUR's widening of "
                   "a ZEM 1.0x "
                   "file: every user is garbled",
                   none,
                   "Problem: USERS.OLD is a ZEM 1.0x user file, which OLDTOCUR "
                   "upgrades",
                   "Next: put USERS.OLD back with " + put_back +
                       ", then run OLDTOCUR"},
       .name = "\"wrong program\"",
       .evidence = "\"f\"",
       .catalogue = "\"none\"",
       .input = "y",
       .env = {},
       .args = {"--layout=1.80wb"}},
      {.what = "OLDTOCUR's conversion of a 1.80wb file",
       .lay_out =
           [](const Scratch& s) {
             // Made with '?', these records are recognised by evidence b, where those made with
             // 'x' give f in the rows above.
             s.write("USERS.ZEM", previous_users(3, '?'));
             // The conversion is made directly, so no catalogue stage runs. That is why
             // ACTIONS.ZEM is missing and the row expects "incomplete" beside the wrong program.
             convert_as_old(s);
           },
       .program = nullptr,
       .after = nullptr,
       .status = 1,
       .verdict =
           {"Users: wrong program: USERS.ZEM is OLDTOCUR's upgrade of a ZEM "
            "1.80wb "
            "file: every user is garbled",
            "Catalogue: incomplete: ACTIONS.ZEM is missing",
            "Problem: USERS.OLD is a ZEM 1.80wb user file, which PRVTOCUR "
            "upgrades",
            "Problem: ACTIONS.ZEM is missing: the catalogue stage built no "
            "catalogue here",
            "Next: put USERS.OLD back with " + put_back + ", then run PRVTOCUR",
            "Next: " + rebuild},
       .name = "\"wrong program\"",
       .evidence = "\"b\"",
       .catalogue = "\"incomplete\""},
      {.what = "evidence e, prvtocur ran on the operator's word",
       .lay_out =
           [](const Scratch& s) {
             // The length is 1024 + 10 = 1034 bytes, a multiple of neither 787 nor 1024. Length is
             // all there is to go by, and it fits neither size, which is evidence e.
             s.write("USERS.ZEM", previous_users(1, 'x') + "ten bytes!");
           },
       .program = kPrv,
       .after = nullptr,
       .status = 1,
       .verdict =
           {"Users: uncertain: the layout of USERS.OLD cannot be told (e: its "
            "length alone, which fits both sizes or neither)",
            none,
            "Problem: USERS.ZEM is PRVTOCUR's widening of it as ZEM 1.80wb; "
            "OLDTOCUR's conversion differs",
            both_ways},
       .name = "\"uncertain\"",
       .evidence = "\"e\"",
       .catalogue = "\"none\"",
       .input = "y",
       .env = {},
       .args = {"--layout=1.80wb"}},
      {.what = "evidence e, oldtocur ran on the operator's word",
       .lay_out =
           [](const Scratch& s) {
             // The mirror of the row before: 787 + 4 = 791 bytes, again whole records of neither
             // size. Having no ACTION.ZEM, this run also leaves an incomplete catalogue, yet the
             // status stays 1, as the doubt about the users outweighs it.
             s.write("USERS.ZEM", old_user("ann", "Ann") + "tail");
           },
       .program = kOld,
       .after = nullptr,
       .status = 1,
       .verdict =
           {"Users: uncertain: the layout of USERS.OLD cannot be told (e: its "
            "length alone, which fits both sizes or neither)",
            "Catalogue: incomplete: ACTION.ZEM is missing",
            "Problem: USERS.ZEM is OLDTOCUR's conversion of it as ZEM 1.0x; "
            "PRVTOCUR's widening differs",
            "Problem: ACTION.ZEM is missing: ACTIONS.ZEM holds none of its "
            "entries, and TALKTYPE.ZEM was not read",
            both_ways, "Next: put ACTION.ZEM back, then " + rebuild},
       .name = "\"uncertain\"",
       .evidence = "\"e\"",
       .catalogue = "\"incomplete\"",
       .input = "y",
       .env = {},
       .args = {"--layout=1.0x"}},
      {.what = "a source missing",
       .lay_out =
           [](const Scratch& s) {
             old_installation(s);
             // The source goes before the run, so the upgrade itself builds a catalogue of
             // ACTION.ZEM's two entries. Removed only afterwards, it would leave a catalogue of
             // three.
             fs::remove(s.path("TALKTYPE.ZEM"));
           },
       .program = kOld,
       .after = nullptr,
       .status = 4,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            "Catalogue: incomplete: TALKTYPE.ZEM is missing",
            "Problem: TALKTYPE.ZEM is missing: ACTIONS.ZEM holds the 2 entries "
            "of "
            "ACTION.ZEM and none of its own",
            proved, "Next: put TALKTYPE.ZEM back, then " + rebuild},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"incomplete\""},
      {.what = "a source that cannot be read",
       .lay_out =
           [](const Scratch& s) {
             old_installation(s);
             fs::remove(s.path("TALKTYPE.ZEM"));
             // The file has to be removed first, as a directory cannot be made under a name in
             // use. The name then exists but cannot be read, and the verdict must say that rather
             // than "missing".
             s.make_dir("TALKTYPE.ZEM");
           },
       .program = kOld,
       .after = nullptr,
       .status = 4,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            "Catalogue: incomplete: TALKTYPE.ZEM cannot be read",
            "Problem: TALKTYPE.ZEM cannot be read (it is a directory): "
            "ACTIONS.ZEM holds the 2 entries of ACTION.ZEM and none of its "
            "own",
            proved, "Next: put TALKTYPE.ZEM back, then " + rebuild},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"incomplete\""},
      {.what = "a catalogue that cannot be read",
       .lay_out = old_installation,
       .program = kOld,
       .after =
           [](const Scratch& s) {
             // This happens after a good run, so the users stay proved and only the catalogue's
             // state changes. The advice does not ask for a source to be put back, since both are
             // still there.
             fs::remove(s.path("ACTIONS.ZEM"));
             s.make_dir("ACTIONS.ZEM");
           },
       .status = 4,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            "Catalogue: incomplete: ACTIONS.ZEM cannot be read",
            "Problem: ACTIONS.ZEM cannot be read (it is a directory): the "
            "catalogue stage built no catalogue here",
            proved, "Next: " + rebuild},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"incomplete\""},
      {.what = "the catalogue's write failed",
       .lay_out = old_installation,
       .program = kOld,
       .after = nullptr,
       .status = 4,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            "Catalogue: incomplete: a write failed",
            "Problem: ACTIONS.ZEM holds the first 0 of the 3 entries: a write "
            "failed",
            proved, "Next: " + rebuild},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"incomplete\"",
       .input = "y",
       .env = {"ZEMTEST_FAULT=write:1"}},
      {.what = "the answer n",
       .lay_out =
           [](const Scratch& s) {
             old_installation(s);
             // There has to be a catalogue for the answer "n" to keep. Its text is not what the
             // sources make, so the proof cannot tell a kept file from a source changed later, and
             // the message names both.
             s.write("ACTIONS.ZEM", "an older catalogue");
           },
       .program = kOld,
       .after = nullptr,
       .status = 4,
       .verdict =
           {"Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
            "record for record",
            "Catalogue: kept: ACTIONS.ZEM is not the catalogue of the sources "
            "as "
            "they are now",
            "Problem: ACTIONS.ZEM is not the catalogue of the sources: it was "
            "kept, "
            "or a source changed since",
            proved,
            "Next: nothing, if it was kept on purpose; else " + rebuild},
       .name = "\"verified\"",
       .evidence = "\"f\"",
       .catalogue = "\"kept\"",
       .input = "n"},
      {.what = "a swap that failed on a read-only USERS.OLD",
       .lay_out =
           [](const Scratch& s) {
             old_installation(s);
             s.write("USERS.OLD", old_users(2));
             // The backup is made read-only before the run, so the swap cannot clear that name.
             // USERS.NEW is left complete beside an unchanged USERS.ZEM, and the catalogue is
             // already the right one. The end of the test's loop takes the read-only mark off
             // again.
             s.make_read_only("USERS.OLD");
           },
       .program = kOld,
       .after = nullptr,
       .status = 2,
       .verdict =
           {"Users: swap failed: USERS.ZEM is unchanged, and USERS.NEW is its "
            "conversion by OLDTOCUR",
            same,
            "Problem: USERS.OLD cannot be deleted (read-only, or a directory): "
            "neither rename could be made",
            "Next: clear the way as RECOVERY in the manual says (\"USERS.NEW "
            "present beside USERS.ZEM and USERS.OLD\"), then run OLDTOCUR "
            "again"},
       .name = "\"swap failed\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "a run stopped before the swap",
       .lay_out =
           [](const Scratch& s) {
             old_installation(s);
             // An older backup lies beside users that were never converted. The fault begins at
             // the second write: the first one writes the catalogue, which is why it still proves
             // "same" while the users are not upgraded.
             s.write("USERS.OLD", old_users(2));
           },
       .program = kOld,
       .after = nullptr,
       .status = 2,
       .verdict =
           {"Users: not upgraded: USERS.ZEM is still a ZEM 1.0x user file",
            same,
            "Problem: no run was made here, or one stopped before the swap",
            "Next: run OLDTOCUR"},
       .name = "\"not upgraded\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\"",
       .input = "y",
       .env = {"ZEMTEST_FAULT=write:2+"}},
      {.what = "a 1.0x installation never upgraded",
       .lay_out = old_installation,
       .program = nullptr,
       .after = nullptr,
       .status = 2,
       .verdict =
           {"Users: not upgraded: USERS.ZEM is still a ZEM 1.0x user file",
            "Catalogue: incomplete: ACTIONS.ZEM is missing",
            "Problem: no run was made here, or one stopped before the swap",
            "Problem: ACTIONS.ZEM is missing: the catalogue stage built no "
            "catalogue here",
            "Next: run OLDTOCUR"},
       .name = "\"not upgraded\"",
       .evidence = "\"f\"",
       .catalogue = "\"incomplete\""},
      {.what = "a second backup",
       .lay_out = old_installation,
       .program = kOld,
       .after =
           [](const Scratch& s) { s.write("USERS.OLD", s.read("USERS.ZEM")); },
       .status = 2,
       .verdict = {"Users: second backup: USERS.OLD is itself an upgraded file "
                   "(a), not "
                   "the users as they were",
                   same,
                   "Problem: the original user file is not in this directory",
                   "Next: keep USERS.OLD, and take the users as they were from "
                   "the backup "
                   "made before the upgrade"},
       .name = "\"second backup\"",
       .evidence = "\"a\"",
       .catalogue = "\"same\""},
      {.what = "a tampered record",
       .lay_out = old_installation,
       .program = kOld,
       .after = [](const Scratch& s) { poke(s, "USERS.ZEM", 2048 + 0, 'X'); },
       .status = 1,
       .verdict =
           {"Users: differs: USERS.ZEM is not what OLDTOCUR makes of "
            "USERS.OLD: 1 "
            "record differs",
            same,
            "Problem: the first difference is at record 1: text_b, byte 0",
            look_first},
       .name = "\"differs\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "a record removed",
       .lay_out = old_installation,
       .program = kOld,
       .after = [](const Scratch& s) { s.set_length("USERS.ZEM", 3 * 2048); },
       .status = 1,
       .verdict =
           {"Users: differs: USERS.ZEM is not what OLDTOCUR makes of "
            "USERS.OLD: 1 "
            "record differs",
            same,
            "Problem: the first difference is at record 3: a missing record",
            look_first},
       .name = "\"differs\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "a mark lost in one record",
       .lay_out = old_installation,
       .program = kOld,
       .after = [](const Scratch& s) { poke(s, "USERS.ZEM", 2048 + 925, ' '); },
       .status = 1,
       .verdict =
           {"Users: differs: USERS.ZEM is not what OLDTOCUR makes of "
            "USERS.OLD: 1 "
            "record differs",
            same,
            "Problem: the first difference is at record 1: mark, byte 925",
            look_first},
       .name = "\"differs\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "used by ZEM since",
       .lay_out = previous_installation,
       .program = kPrv,
       .after =
           [](const Scratch& s) {
             // Byte 1100 of record 1 lies in the second half of the record, which starts at 1024,
             // so the first halves still match USERS.OLD. That separates "used since" from
             // "differs".
             poke(s, "USERS.ZEM", 2048 + 1100, 'z');
             // Adds one whole record after the three converted ones, reported as 1 user added.
             s.write("USERS.ZEM", s.read("USERS.ZEM") + Bytes(2048, 'n'));
           },
       .status = 1,
       .verdict =
           {"Users: used since: USERS.ZEM has been used by ZEM 1.81wb since "
            "the "
            "upgrade",
            none,
            "Problem: its first halves are PRVTOCUR's widening of USERS.OLD, "
            "but 1 "
            "record has its second half written and 1 user was added: it no "
            "longer shows the upgrade alone",
            "Next: keep USERS.OLD: the upgrade can no longer be proved on this "
            "file"},
       .name = "\"used since\"",
       .evidence = "\"f\"",
       .catalogue = "\"none\""},
      {.what = "the swap cut between its renames",
       .lay_out = old_installation,
       .program = kOld,
       .after =
           [](const Scratch& s) {
             // Undoes the last step of the swap: USERS.OLD already holds the old users, and the
             // new ones wait under USERS.NEW. This is the only state with status 3, and one more
             // rename finishes it.
             fs::rename(s.path("USERS.ZEM"), s.path("USERS.NEW"));
           },
       .status = 3,
       .verdict = {"Users: interrupted: USERS.NEW is OLDTOCUR's conversion of "
                   "USERS.OLD, "
                   "record for record",
                   same,
                   "Problem: there is no USERS.ZEM: the swap was cut between "
                   "its renames",
                   "Next: finish the swap with \"" + mv +
                       " USERS.NEW USERS.ZEM\", then verify again"},
       .name = "\"interrupted\"",
       .evidence = "\"f\"",
       .catalogue = "\"same\""},
      {.what = "an upgrade of no users",
       .lay_out = [](const Scratch& s) { s.write("USERS.ZEM", ""); },
       .program = kPrv,
       .after = nullptr,
       .status = 0,
       .verdict =
           {"Users: verified: USERS.ZEM holds no users, as USERS.OLD held none",
            "Catalogue: none: no ACTION.ZEM nor TALKTYPE.ZEM, and no 1.0x "
            "upgrade "
            "here",
            start},
       .name = "\"verified\"",
       .evidence = "null",
       .catalogue = "\"none\""},
      {.what = "USERS.OLD a directory",
       .lay_out = old_installation,
       .program = kOld,
       .after =
           [](const Scratch& s) {
             fs::remove(s.path("USERS.OLD"));
             s.make_dir("USERS.OLD");
           },
       .status = 2,
       .verdict = {"Cannot verify: USERS.OLD cannot be read: it is a "
                   "directory"},
       .name = "null",
       .evidence = "null",
       .catalogue = "null"},
      {.what = "the swap cut short, USERS.NEW a directory",
       .lay_out = old_installation,
       .program = kOld,
       .after =
           [](const Scratch& s) {
             // With USERS.ZEM gone, USERS.NEW is the file to be proved. It is a directory here, so
             // the case ends in "Cannot verify" instead of "interrupted".
             fs::remove(s.path("USERS.ZEM"));
             s.make_dir("USERS.NEW");
           },
       .status = 2,
       .verdict = {"Cannot verify: USERS.NEW cannot be read: it is a "
                   "directory"},
       .name = "null",
       .evidence = "null",
       .catalogue = "null"},
      {.what = "no USERS.OLD",
       .lay_out = old_installation,
       .program = kOld,
       .after = [](const Scratch& s) { fs::remove(s.path("USERS.OLD")); },
       .status = 2,
       .verdict =
           {"Cannot verify: there is no USERS.OLD, the users as they were"},
       .name = "null",
       .evidence = "null",
       .catalogue = "null"},
  };
  // Each row gets a directory of its own, so nothing a row leaves behind can reach the next one.
  for (const auto& c : states) {
    Scratch s;
    c.lay_out(s);
    if (c.program != nullptr) {
      // The rows are const, so the date is added to a copy of the row's environment. It comes
      // after the row's own settings and applies to every upgrade in the table.
      std::vector<std::string> env = c.env;
      env.push_back(kProbeDate);
      Outcome up = run_program(c.program, s.dir(),
                               {.input = c.input, .env = env, .args = c.args});
      // Only a status of -1 stops the test. Other failures must pass, as some rows make a write or
      // the swap fail on purpose and then ask what the verification says about the result.
      ASSERT_NE(up.status, -1) << c.what;
    }
    if (c.after)
      c.after(s);
    Outcome text = verify(s, false);
    EXPECT_EQ(text.status, c.status) << c.what << "\n" << text.out;
    std::vector<std::string> verdict;
    // The expected lines are brought into the same reduced form as the output, as the two could
    // not be equal otherwise.
    for (const auto& line : c.verdict)
      verdict.push_back(words(in_words(line)));
    EXPECT_EQ(verdict_lines(text.out), verdict) << c.what << "\n" << text.out;
    Outcome json = verify(s, true);
    EXPECT_EQ(json.status, c.status) << c.what;
    // Status 4 counts as verified, because it faults the catalogue alone and the users are proved
    // record for record.
    const std::string verified =
        c.status == 0 || c.status == 4 ? "true" : "false";
    const std::string interrupted =
        c.name == std::string("\"interrupted\"") ? "true" : "false";
    expect_fields(json.out,
                  "{\"verdict\":" + std::string(c.name) + ",\"evidence\":" +
                      c.evidence + ",\"catalogue_state\":" + c.catalogue +
                      ",\"verified\":" + verified +
                      ",\"interrupted\":" + interrupted + "}",
                  c.what);
    // Windows does not delete a file marked read-only, so the mark is taken off while the
    // directory still exists. USERS.OLD is looked for first because one row removes it.
    if (s.has("USERS.OLD"))
      set_read_only(s.path("USERS.OLD"), false);
  }
}

// A source that fails once its entries are read (its close, the ninth of
// the verification) ends the stage there as the run would: the catalogue
// holds its entries, yet the source cannot be read.
TEST(Verify, ASourceThatFailsAsItIsReadEndsTheCatalogueThere) {
  Scratch s;
  old_installation(s);
  ASSERT_EQ(
      run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}}).status,
      0);
  // The fault is given to the verification, not to the upgrade before it, so the installation on
  // disk is complete. ZEMDUMP_PROBE_EXE is used here because this time zemdump itself has to fail.
  Outcome r = run_program(
      ZEMDUMP_PROBE_EXE, s.dir(),
      {.env = {"ZEMTEST_FAULT=close:9"}, .args = {"--verify", s.dir()}});
  EXPECT_EQ(r.status, 4);
  std::vector<std::string> verdict;
  // The range is a temporary vector, which the loop keeps alive until it ends. The lines differ
  // from those of an unreadable source in one point: 1 entry of TALKTYPE.ZEM was already read, so
  // the count is "only 1" and not "none".
  for (const std::string& line : std::vector<std::string>{
           "Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
           "record for record",
           "Catalogue: incomplete: TALKTYPE.ZEM cannot be read",
           "Problem: TALKTYPE.ZEM cannot be read (" + error_words(EIO) +
               "): ACTIONS.ZEM holds the 2 entries of ACTION.ZEM and only 1 of "
               "its own",
           "Next: the users need nothing more; start ZEM once the catalogue is "
           "mended",
           "Next: put TALKTYPE.ZEM back, then build the catalogue alone as "
           "RECOVERY in the manual of oldtocur says"})
    verdict.push_back(words(in_words(line)));
  EXPECT_EQ(verdict_lines(r.out), verdict) << r.out;
}

// The whole text and JSON of an honest upgrade: the verdicts, then what
// each file holds, each list one item a line; a last catalogue entry of
// fewer than four lines, which the stage drops, is named.
TEST(Verify, TellsWhatEachFileHolds) {
  Scratch s;
  old_installation(s);
  s.write("TALKTYPE.ZEM", std::string(kOneTalkType) + "shout\nYou shout\n");
  ASSERT_EQ(
      run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}}).status,
      0);
  Outcome r = verify(s, false);
  EXPECT_EQ(r.status, 0);
  // The output is compared whole here, line breaks included, where the table of states looks only
  // at the words of the verdict. The figures follow from five_old_users: 5 users less 1 dropped
  // give 4, one text cut is cy's, and 4 bytes are "tail".
  EXPECT_EQ(
      r.out,
      console("Users: verified: USERS.ZEM is OLDTOCUR's conversion of "
              "USERS.OLD, record for\n"
              "  record\n"
              "Catalogue: same: ACTIONS.ZEM is the catalogue of ACTION.ZEM and "
              "TALKTYPE.ZEM\n"
              "Next: start ZEM; delete USERS.OLD once it runs well\n"
              "USERS.OLD: ZEM 1.0x user file (f: its first records read as "
              "users only in that\n"
              "  layout)\n"
              "USERS.ZEM: 4 users, from the 5 of USERS.OLD: 1 dropped by the "
              "rule\n"
              "Dropped by the rule: 1\n"
              "  record 2 of USERS.OLD\n"
              "Texts cut: 1 record\n"
              "Left in USERS.OLD after the last whole record: 4 bytes\n"
              "Conversion date: 2026-12-22\n"
              "Differences: none\n"
              "TALKTYPE.ZEM: its last 2 lines (from line 5) are no whole "
              "entry: the catalogue\n"
              "  stage drops them by its rule\n"
              "ACTIONS.ZEM: 3 entries, 150 bytes\n"
              "State: verified; catalogue same; status 0\n"));
  Outcome j = verify(s, true);
  EXPECT_EQ(j.status, 0);
  // The same facts as in the text, under their JSON names. The list of dropped users holds record
  // numbers of USERS.OLD, counted from 0, so [2] is the nameless user.
  expect_fields(
      j.out,
      std::string("{\"verified\":true,\"verdict\":\"verified\",\"target\":"
                  "\"USERS.ZEM\",\"source\":\"USERS.OLD\",\"interrupted\":"
                  "false,\"layout_old\":\"1.0x\",\"evidence\":\"f\","
                  "\"users_old\":5,\"users_new\":4,\"dropped\":[2],\"cut\":"
                  "1,\"piece\":4,\"stamp_date\":\"2026-12-22\","
                  "\"differences\":[],\"catalogue\":\"same\","
                  "\"catalogue_state\":\"same\",\"problems\":[],"
                  "\"codepage\":null}"),
      "an honest upgrade");
}

// A run that passed midnight stamps the later records a day later; a date
// that breaks that rule in one record differs.
TEST(Verify, AllowsTheDateOfConversionOnly) {
  for (bool tamper : {false, true}) {
    Scratch s;
    old_installation(s);
    // The run is made to change its date on the way: records 0 and 1 carry 2026-12-22, and from
    // record 2 on they carry 2026-12-23. The untouched pass must accept that as an honest upgrade.
    ASSERT_EQ(run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                          {.env = {"ZEMTEST_DATE=2026-12-22/2/2026-12-23"}})
                  .status,
              0);
    // Offset 919 is the day within the date at 917 to 920, and record 3 is the last of the four.
    // Its day becomes 27, which is neither the first date nor the day after it. The difference is
    // reported at 917, where the date begins.
    if (tamper)
      poke(s, "USERS.ZEM", 3 * 2048 + 919, 27);
    Outcome j = verify(s, true);
    EXPECT_EQ(j.status, tamper ? 1 : 0);
    expect_fields(j.out,
                  std::string("{\"stamp_date\":\"2026-12-22, then 2026-12-23 "
                              "from record 2\",\"differences\":") +
                      (tamper ? "[{\"record\":3,\"offset\":917,\"field\":"
                                "\"stamp_date\"}]"
                              : "[]") +
                      "}",
                  tamper ? "tampered" : "as converted");
  }
}

// Every byte of a proved record counts, the date of conversion by its own
// rule: record r + 1 of the upgraded file, changed at byte r, differs
// there (a changed date at the date's first byte; record 0 gives the
// date), and so does a piece after the last record.
TEST(Verify, ProvesEveryByteOfEachRecordAndThePieceAfterTheLast) {
  Scratch s;
  // One record more than a record has bytes: record 0 stays whole to give the date, and records 1
  // to 2048 each take a change at one of the bytes 0 to 2047.
  s.write("USERS.ZEM", old_users(2049));
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  ASSERT_EQ(
      run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}}).status,
      0);
  Bytes upgraded = s.read("USERS.ZEM");
  // Shows that no user was dropped, which the offsets below rely on. The last change falls at 2048
  // * 2048 + 2047 = 4,196,351, the final byte of the file.
  ASSERT_EQ(upgraded.size(), 2049u * 2048u);
  std::string expected;
  for (std::size_t r = 0; r < 2048; r++) {
    char& byte = upgraded[(r + 1) * 2048 + r];
    // Exclusive-or with a value other than zero changes a byte whatever it held. Writing a fixed
    // character could leave a byte as it was, and its record would then show no difference.
    byte = static_cast<char>(byte ^ 0x55);
    // The four date bytes are judged as one field, so changes at 917, 918, 919 and 920 are all
    // expected at 917. Every other byte is reported at its own offset.
    const std::size_t at = r >= 917 && r < 921 ? 917 : r;
    expected += std::string(r > 0 ? "," : "") +
                "{\"record\":" + std::to_string(r + 1) +
                ",\"offset\":" + std::to_string(at) + "}";
  }
  // The same bytes as the USERS.NEW of a swap cut short, with a piece
  // after its last record.
  for (bool piece : {false, true}) {
    if (piece) {
      // While USERS.ZEM exists it is the file that is proved, so it has to go before USERS.NEW is
      // looked at.
      fs::remove(s.path("USERS.ZEM"));
      s.write("USERS.NEW", upgraded + "x");
      // Records 0 to 2048 are whole, so the extra byte counts as record 2049. It belongs to no
      // field, which the offset -1 shows.
      expected += ",{\"record\":2049,\"offset\":-1}";
    } else {
      s.write("USERS.ZEM", upgraded);
    }
    Outcome j = verify(s, true);
    // The second pass has no USERS.ZEM, as in an interrupted swap, but still ends with 1: only a
    // USERS.NEW that proves right earns status 3.
    EXPECT_EQ(j.status, 1) << piece;
    // With exceptions turned off, output that is no JSON gives a discarded value instead of
    // throwing, and the next check then fails with the output shown.
    const nlohmann::json doc = nlohmann::json::parse(j.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << j.out;
    EXPECT_EQ(doc.value("verdict", ""), "differs") << piece;
    // The field names aside: each is the record's and its byte's.
    std::string got;
    // Rebuilds the list in the form of the expected one, so that all 2048 differences and their
    // order are checked with a single comparison. The list must therefore be complete, not cut to
    // its first items.
    for (const nlohmann::json& d : doc.value("differences", nlohmann::json()))
      got += std::string(got.empty() ? "" : ",") +
             "{\"record\":" + d.at("record").dump() +
             ",\"offset\":" + d.at("offset").dump() + "}";
    EXPECT_EQ(got, expected) << piece;
  }
}

// The date of conversion: one date in every record, or that date and the
// next day from some record on, across the ends of months and years and
// from 1980-01-01, the first date the system gives.
TEST(Verify, TakesTheDatesOfARunThatPassedMidnight) {
  struct Case {
    const char* what;
    int first[3];   // year, month, day of record 0
    int second[3];  // of records 1 and 2
    bool verified;
    // What is reported even when the dates are refused: record 0's date alone if only the later
    // ones break the rule, and null if record 0's own date is not accepted, as before 1980.
    const char* stamp_date;
  };
  // The refused rows are a date before 1980, a 29 February in a year without one, and a step of
  // two days. The other five show that the next day is worked out by the calendar, across months,
  // years and leap days.
  const Case cases[] = {
      {.what = "one date",
       .first = {1980, 1, 1},
       .second = {1980, 1, 1},
       .verified = true,
       .stamp_date = "\"1980-01-01\""},
      {.what = "before 1980",
       .first = {1979, 12, 31},
       .second = {1979, 12, 31},
       .verified = false,
       .stamp_date = "null"},
      {.what = "across a month's end",
       .first = {2026, 1, 31},
       .second = {2026, 2, 1},
       .verified = true,
       .stamp_date = "\"2026-01-31, then 2026-02-01 from record 1\""},
      {.what = "across a year's end",
       .first = {2026, 12, 31},
       .second = {2027, 1, 1},
       .verified = true,
       .stamp_date = "\"2026-12-31, then 2027-01-01 from record 1\""},
      {.what = "into a leap day",
       .first = {2028, 2, 28},
       .second = {2028, 2, 29},
       .verified = true,
       .stamp_date = "\"2028-02-28, then 2028-02-29 from record 1\""},
      {.what = "past February of a common year",
       .first = {2027, 2, 28},
       .second = {2027, 3, 1},
       .verified = true,
       .stamp_date = "\"2027-02-28, then 2027-03-01 from record 1\""},
      {.what = "a leap day of a common year",
       .first = {2027, 2, 28},
       .second = {2027, 2, 29},
       .verified = false,
       .stamp_date = "\"2027-02-28\""},
      {.what = "two days on",
       .first = {2026, 1, 31},
       .second = {2026, 2, 2},
       .verified = false,
       .stamp_date = "\"2026-01-31\""},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("USERS.ZEM", old_users(3));
    s.write("ACTION.ZEM", kTwoActions);
    s.write("TALKTYPE.ZEM", kOneTalkType);
    ASSERT_EQ(
        run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}}).status,
        0);
    // The dates are written into a finished upgrade, so that everything but the four date bytes is
    // right and the verdict depends on them alone.
    Bytes b = s.read("USERS.ZEM");
    for (std::size_t r = 0; r < 3; r++) {
      const int* d = r == 0 ? c.first : c.second;
      // The year is stored low byte first, then the day, then the month. For 2026-01-31 the year
      // is 0x07EA, so bytes 917 to 920 become EA, 07, 1F and 01. Day and month in the usual order
      // would give other dates.
      b[r * 2048 + 917] = static_cast<char>(d[0] & 0xff);
      b[r * 2048 + 918] = static_cast<char>(d[0] >> 8);
      b[r * 2048 + 919] = static_cast<char>(d[2]);
      b[r * 2048 + 920] = static_cast<char>(d[1]);
    }
    s.write("USERS.ZEM", b);
    Outcome j = verify(s, true);
    EXPECT_EQ(j.status, c.verified ? 0 : 1) << c.what;
    expect_fields(j.out, std::string("{\"stamp_date\":") + c.stamp_date + "}",
                  c.what);
  }
}

// Records are compared as they are read: a USERS.OLD of more records than
// the numbers reach is named, never read through (a sparse file of 1 TiB,
// where the filesystem holds one).
TEST(Verify, NamesAUsersOldPastTheRecordNumbers) {
  Scratch s;
  old_installation(s);
  ASSERT_EQ(
      run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}}).status,
      0);
  // The first size is one record more than 32,767 at 1024 bytes each, and its message can still
  // name the layout. The other two are named by their length in bytes. The lengths are
  // std::uintmax_t because the last, 1,099,511,627,776, does not fit in 32 bits.
  const struct {
    std::uintmax_t length;
    const char* out;
  } sizes[] = {
      {.length = std::uintmax_t{32768} * 1024,
       .out = "Cannot verify: USERS.OLD holds more than 32,767 users of ZEM "
              "1.80wb: no upgrade\n"
              "  read it\n"},
      {.length = std::uintmax_t{512} << 20,
       .out = "Cannot verify: USERS.OLD holds more records than the record "
              "numbers reach\n"
              "  (536,870,912 bytes): no upgrade read it\n"},
      {.length = std::uintmax_t{1} << 40,
       .out = "Cannot verify: USERS.OLD holds more records than the record "
              "numbers reach\n"
              "  (1,099,511,627,776 bytes): no upgrade read it\n"},
  };
  for (const auto& size : sizes) {
    std::error_code ec;
    // The same file is made longer for each size in turn. A filesystem that cannot hold the length
    // sets the error code, and that size is passed over instead of failing the test.
    fs::resize_file(s.path("USERS.OLD"), size.length, ec);
    if (ec)
      continue;
    Outcome r = verify(s, false);
    EXPECT_EQ(r.status, 2);
    // The whole output is the refusal and the state line. No list of differences may follow it, as
    // that would mean the records had been read.
    EXPECT_EQ(r.out, console(size.out +
                             std::string("State: cannot verify; status 2\n")));
  }
}

}  // namespace

namespace {

// The way back that "Next:" gives after the wrong program ran (on the
// operator's word), run by the shell as an operator pastes it: it puts the
// users back, and where USERS.181 is already there it fails and renames
// nothing.
TEST(Verify, TheWayBackFailsWhereANameIsTaken) {
  if (console_uses_crlf())
    GTEST_SKIP() << "the Windows texts' check runs cmd's way back";
  for (bool taken : {false, true}) {
    Scratch s;
    old_installation(s);
    // The file is a ZEM 1.0x one, and the operator's word makes PRVTOCUR take it all the same.
    // This is the wrong upgrade that the command then has to undo.
    ASSERT_EQ(run_program(kPrv, s.dir(),
                          {.env = {kProbeDate}, .args = {"--layout=1.80wb"}})
                  .status,
              0);
    if (taken)
      s.write("USERS.181", "an earlier upgrade");
    // Keeps every name with its bytes, so comparing two such maps shows a rename as well as a
    // changed, added or lost file.
    std::map<std::string, Bytes> before;
    for (const auto& n : s.names())
      before[n] = s.read(n);
    const std::string out = verify(s, false).out;
    // The line of the command, copied whole.
    const std::string at = "Next: put USERS.OLD back with\n";
    // If the line is not found, find gives npos and adding the length wraps round. The check on
    // the next line therefore compares with the same wrapped sum, not with npos itself.
    const std::size_t from = out.find(at) + at.size();
    ASSERT_NE(from, std::string::npos + at.size()) << out;
    // The command is printed on one line without quotes, so everything up to the line end can go
    // to the shell as it is. A command broken over two lines would fail here.
    const std::string command = out.substr(from, out.find('\n', from) - from);
    Outcome r = run_program("/bin/sh", s.dir(), {.args = {"-c", command}});
    std::map<std::string, Bytes> after;
    for (const auto& n : s.names())
      after[n] = s.read(n);
    if (taken) {
      // With USERS.181 taken, the first test of the command fails and && skips the renames, so the
      // status is not 0 and the directory is the same as before.
      EXPECT_NE(r.status, 0) << command;
      EXPECT_EQ(after, before) << command;
    } else {
      EXPECT_EQ(r.status, 0) << command;
      // Both files moved whole: the old users are back to the last byte, "tail" included, and the
      // garbled upgrade is kept under USERS.181 rather than deleted.
      EXPECT_EQ(s.read("USERS.ZEM"), five_old_users());
      EXPECT_EQ(s.read("USERS.181"), before["USERS.ZEM"]);
      EXPECT_FALSE(s.has("USERS.OLD"));
    }
  }
}

}  // namespace

namespace {

// Where the records of USERS.OLD cannot tell its layout, the operator's
// word does: the proof against it, and a wrong word is the wrong program.
TEST(Verify, TheOperatorsWordTellsTheLayoutOfUSERSOLD) {
  // At 1034 bytes the file is whole records of neither size, so the upgrade needs the operator's
  // word, and so does the proof afterwards. The three cases verify this one installation without
  // changing it.
  Scratch s;
  s.write("USERS.ZEM", previous_users(1, 'x') + "ten bytes!");
  ASSERT_EQ(run_program(kPrv, s.dir(),
                        {.env = {kProbeDate}, .args = {"--layout=1.80wb"}})
                .status,
            0);
  // The same files give three verdicts. Without a word both layouts stay possible; with 1.80wb the
  // widening is the right upgrade; with 1.0x the same widening came from the wrong program.
  const struct {
    const char* word;
    int status;
    const char* first;
  } cases[] = {
      {.word = nullptr,
       .status = 1,
       .first =
           "Users: uncertain: the layout of USERS.OLD cannot be told (e: its "
           "length alone, which fits both sizes or neither)"},
      {.word = "--layout=1.80wb",
       .status = 0,
       .first =
           "Users: verified: USERS.ZEM is PRVTOCUR's widening of USERS.OLD, "
           "record for record"},
      {.word = "--layout=1.0x",
       .status = 1,
       .first = "Users: wrong program: USERS.ZEM is PRVTOCUR's widening of a "
                "ZEM 1.0x "
                "file: every user is garbled"},
  };
  for (const auto& c : cases) {
    // No directory is passed, so zemdump works on the one it is started in, unlike in verify(),
    // which names it.
    std::vector<std::string> args = {"--verify"};
    if (c.word != nullptr)
      args.push_back(c.word);
    Outcome v = run_program(ZEMDUMP_EXE, s.dir(), {.args = args});
    EXPECT_EQ(v.status, c.status) << (c.word ? c.word : "no word");
    EXPECT_EQ(verdict_lines(v.out).front(), words(c.first))
        << (c.word ? c.word : "no word");
  }
}

}  // namespace

namespace {

// A list of the proof shows its first 20 items and how many more there
// are; --all shows them all, and the end says the state again.
TEST(Verify, ShowsTheFirstItemsOfAListAndAllWithAll) {
  Scratch s;
  Bytes users;
  std::string all, first;
  // Builds the users and the expected lines together. At i == 19 the text holds the lines for
  // records 0 to 19, the 20 that are shown without --all.
  for (int i = 0; i < 25; i++) {
    users += old_user("", "Gone");
    all += "  record " + std::to_string(i) + " of USERS.OLD\n";
    if (i == 19)
      first = all;
  }
  // The 26 records make 26 * 787 = 20,462 bytes, which is no multiple of 1024. The length alone
  // settles the layout, and the report gives that as evidence d.
  s.write("USERS.ZEM", users + old_user("ann", "Ann"));
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  ASSERT_EQ(run_program(kOld, s.dir(), {.env = {kProbeDate}}).status, 0);
  // The two outputs may differ only in the list of dropped users, so the rest of the text is
  // written once and the list is put in the middle.
  const auto text = [](const std::string& dropped) {
    return console(
        "Users: verified: USERS.ZEM is OLDTOCUR's conversion of USERS.OLD, "
        "record for\n"
        "  record\n"
        "Catalogue: same: ACTIONS.ZEM is the catalogue of ACTION.ZEM and "
        "TALKTYPE.ZEM\n"
        "Next: start ZEM; delete USERS.OLD once it runs well\n"
        "USERS.OLD: ZEM 1.0x user file (d: its length is whole records of "
        "exactly one of\n"
        "  the two sizes)\n"
        "USERS.ZEM: 1 user, from the 26 of USERS.OLD: 25 dropped by the "
        "rule\n"
        "Dropped by the rule: 25\n" +
        dropped +
        "Conversion date: 2026-12-22\n"
        "Differences: none\n"
        "ACTIONS.ZEM: 3 entries, 150 bytes\n"
        "State: verified; catalogue same; status 0\n");
  };
  Outcome cut = verify(s, false);
  EXPECT_EQ(cut.status, 0);
  // Of 25 dropped users 20 are listed, which leaves the 5 of the closing line. The total above the
  // list still says 25.
  EXPECT_EQ(cut.out,
            text(first + "  ... and 5 more: zemdump --verify --all\n"));
  Outcome whole = run_program(ZEMDUMP_EXE, s.dir(),
                              {.args = {"--verify", "--all", s.dir()}});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, text(all));
}

}  // namespace
