// zemdump --plan against the runs it predicts: each installation is
// planned, then a copy of it upgraded, and every figure of the plan held
// against what the run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "installation.h"
#include "json_fields.h"
#include "os.h"
#include "plan.h"
#include "screen.h"
#include "stream.h"
#include "wrap.h"

namespace {

namespace fs = std::filesystem;

// The runs of a plan are held against the real runs in test_plan_runs;
// here the plan's JSON is read without them. The text of every plan
// keeps to the screen, the JSON's too.
Outcome plan(const Scratch& s, bool json) {
  // The text plan runs first whichever form the caller asked for, so that expect_screen sees the
  // text of each installation planned through here, and a caller who wants the JSON still gets
  // that check.
  Outcome text =
      run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", s.dir()}});
  expect_screen(text, true, s.dir());
  if (!json)
    return text;
  Outcome o = run_program(ZEMDUMP_EXE, s.dir(),
                          {.args = {"--plan", "--json", s.dir()}});
  // The first ",\"runs\":[" opens the part to drop and the last ",\"codepage\":" ends it:
  // searching for the end from the back keeps console text quoted inside the runs from being taken
  // for it. The erase stops before that second mark, so what is left is still one whole JSON
  // object.
  const std::size_t runs = o.out.find(",\"runs\":[");
  const std::size_t end = o.out.rfind(",\"codepage\":");
  if (json && runs != std::string::npos && end != std::string::npos)
    o.out.erase(runs, end - runs);
  return o;
}

// The number after "key": in a JSON object.
long long figure(const std::string& json, const std::string& key) {
  // The first match counts, so a key that stands in several objects needs a substring cut by the
  // caller. The closing quote in the pattern keeps "block" from matching "blockers".
  std::size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos)
    return -1;
  // The 3 covers the two quotes and the colon: for "block" the number starts 8 characters after
  // the match. stoll stops at the first character that is no digit, and throws where the value is
  // no number, such as an array or null.
  return std::stoll(json.substr(at + key.size() + 3));
}

// The plan's JSON with what no test can know as given: the free space
// (FREE), the filesystem's block size (BLOCK) and the space needed in its
// blocks (NEEDED), which the run is held against instead.
std::string with_free(std::string expected, const std::string& got) {
  // Each token is replaced once, at its first place. The tokens are in capitals and the search
  // heeds case, so the keys "bytes_free" and "block" in the same text are left alone. If the plan
  // lacks a key, figure gives -1 and the comparison after it fails on that value.
  for (const auto& [token, key] :
       {std::pair<std::string, std::string>{"FREE", "bytes_free"},
        {"BLOCK", "block"},
        {"NEEDED", "bytes_needed"}}) {
    std::size_t mark = expected.find(token);
    if (mark != std::string::npos)
      expected.replace(mark, token.size(), std::to_string(figure(got, key)));
  }
  return expected;
}

// n bytes in whole blocks of the size the plan reports.
long long in_blocks(long long n, const std::string& plan) {
  // Rounds up by adding one less than a block before dividing: 4,097 bytes in blocks of 4,096 give
  // 8,192 / 4,096 = 2 blocks, so 8,192 bytes, while 4,096 stay 4,096 and 0 stays 0. Where the plan
  // reports no block, figure's -1 comes in here and n is returned as it is, which also keeps a 0
  // from being divided by.
  long long block = figure(plan, "block");
  return block <= 0 ? n : (n + block - 1) / block * block;
}

// Links are copied as links, as following them would turn a link into a second plain file. The
// target must not hold any of the names yet: without an option to overwrite, fs::copy throws on a
// file that exists.
void copy_dir(const Scratch& from, const Scratch& to) {
  for (const auto& n : from.names())
    fs::copy(from.path(n), to.path(n), fs::copy_options::copy_symlinks);
}

// Counts the lines that are the kind and nothing else: the match must end in CR LF and begin at
// the start of the catalogue or just after a line feed. A text line that merely ends in "NORMAL"
// is therefore not taken for an entry.
long entries_of_kind(const Bytes& catalogue, const std::string& kind) {
  long n = 0;
  for (std::size_t at = 0;
       (at = catalogue.find(kind + "\r\n", at)) != std::string::npos;
       at += kind.size())
    if (at == 0 || catalogue[at - 1] == '\n')
      n++;
  return n;
}

// An old user whose text_c and slot 1 slot_name are longer than 1.81wb
// has room for.
Bytes long_texts_user() {
  // Each replace puts in as many bytes as it takes out, so the record keeps its length and the
  // fields behind stay at their offsets. The 70 bytes from 57 run up to 127, where the slots
  // start.
  Bytes r = old_user("cy", "Cy Long", 'c');
  r.replace(57, 70, Bytes(70, 'T'));
  // Slots follow one another every 165 bytes from offset 127, so slot 1 begins at 292 with its
  // slot_name. Of these 12 bytes the plan expects 10 to be kept, and of the 70 above 62.
  r.replace(127 + 165, 12, Bytes(12, 'N'));
  return r;
}

// One installation with the whole JSON expected of its plan. The status is that of the plan, not
// of the run, and kept is compared for oldtocur alone, which is why the 1.80wb case leaves it
// empty although its three users are all carried over.
struct PlanCase {
  const char* what;
  std::function<void(const Scratch&)> lay_out;
  const char* program;  // the one the plan names, or nullptr
  int status;
  std::string json;               // FREE, BLOCK, NEEDED: see with_free
  std::vector<std::string> kept;  // text_a of each user after the run
  long freed = 0;  // blocks an ACTIONS.ZEM or a leftover USERS.NEW frees
};

// For each case the plan's fields are compared first, then the program it names is run on the copy
// and the files left there are measured: the size of USERS.ZEM, the names in it, the entries in
// ACTIONS.ZEM and the blocks that both take.
TEST(Plan, SaysExactlyWhatTheRunThenDoes) {
  const PlanCase cases[] = {
      {.what = "a clean 1.0x installation",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("TALKTYPE.ZEM", kOneTalkType);
             // Two records of 787 bytes make 1,574, which is no multiple of the 1,024 bytes of a
             // 1.80wb record. The length alone therefore decides the layout, which is evidence d.
             s.write("USERS.ZEM",
                     old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b'));
           },
       .program = "oldtocur",
       .status = 0,
       .json =
           "{\"state\":\"ready\",\"layout\":\"1.0x\",\"evidence\":\"d\","
           "\"program\":\"oldtocur\",\"users_in\":2,\"users_out\":2,"
           "\"dropped\":[],"
           "\"cut\":[],\"piece\":0,\"catalogue\":{\"ACTION.ZEM\":{\"entries\":"
           "2,"
           "\"long_lines\":[],\"lost_bytes\":0},\"TALKTYPE.ZEM\":{\"entries\":"
           "1,"
           "\"long_lines\":[],\"lost_bytes\":0}},\"bytes_needed\":NEEDED,"
           "\"bytes_free\":FREE,\"block\":BLOCK,\"counts\":{\"dropped\":0,"
           "\"cut\":0,\"shifted\":0,\"lost_bytes\":0,\"piece\":0,"
           "\"backup_deleted\":false},\"blockers\":[],\"notes\":[\"prvtocur "
           "will refuse it: \\\"USERS.ZEM is a ZEM v1.0x user file (d: its "
           "length "
           "is whole 787-byte records only): run OLDTOCUR!\\\"\"],"
           "\"problems\":[],\"codepage\":null}\n",
       .kept = {"ann", "bob"}},
      {.what =
           "1.0x with drops, cuts, a piece, a long line and an older backup",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM",
                     "wave\nYou wave.\n%s waves.\n%s waves at %t.\n"
                     "wave_goodbye\nYou wave.\n%s waves.\n%s waves at %t.\n");
             s.write("TALKTYPE.ZEM", kOneTalkType);
             // An ACTIONS.ZEM that is already there makes oldtocur ask, which the run below
             // answers with "y". Its single block is given back once the new catalogue replaces
             // it, and that is the 1 in freed.
             s.write("ACTIONS.ZEM", "old catalogue");
             s.write("USERS.OLD", "older backup");
             // Record 1 goes for its empty text_a and record 3 for its blank text_b, so 4 users in
             // become 2 out. Record 2 has two texts cut but counts once, as the count is of
             // records. The 5 bytes of "piece" make the length 3,153, whole records of neither
             // size, so the evidence is f, what the first records read as.
             s.write("USERS.ZEM", old_user("ann", "Ann", 'a') +
                                      old_user("", "Gone", 'g') +
                                      long_texts_user() +
                                      old_user("dan", "   ", 'd') + "piece");
           },
       .program = "oldtocur",
       .status = 1,
       .json =
           "{\"state\":\"ready\",\"layout\":\"1.0x\",\"evidence\":\"f\","
           "\"program\":\"oldtocur\",\"users_in\":4,"
           "\"users_out\":2,\"dropped\":[1,3],\"cut\":[{\"record\":2,\"field\":"
           "\"text_c\",\"length\":70,\"kept\":62},{\"record\":2,\"field\":"
           "\"slot_name\",\"slot\":1,\"length\":12,\"kept\":10}],\"piece\":5,"
           "\"catalogue\":{\"ACTION.ZEM\":{\"entries\":2,\"long_lines\":[5],"
           "\"lost_bytes\":15},\"TALKTYPE.ZEM\":{\"entries\":1,\"long_lines\":["
           "],"
           "\"lost_bytes\":0}},\"bytes_needed\":NEEDED,\"bytes_free\":FREE,"
           "\"block\":BLOCK,\"counts\":{\"dropped\":2,\"cut\":1,\"shifted\":1,"
           "\"lost_bytes\":15,\"piece\":5,\"backup_deleted\":true},"
           "\"blockers\":[],"
           "\"notes\":[\"prvtocur will refuse it: \\\"USERS.ZEM is a ZEM v1.0x "
           "user file (f: its first records read as users only in that "
           "layout): "
           "run OLDTOCUR!\\\"\",\"ACTIONS.ZEM exists: oldtocur will ask before "
           "it "
           "builds it anew\"],"
           "\"problems\":[\"record 1 will be "
           "dropped: text_a=\\\"\\\"  text_b=\\\"Gone\\\"\",\"record 3 will be "
           "dropped: text_a=\\\"dan\\\"  text_b=\\\"   \\\"\",\"record 2: "
           "text_c "
           "of 70 bytes will be cut to 62\",\"record 2: slot 1 slot_name of 12 "
           "bytes will be cut to 10\",\"the last 5 bytes of USERS.ZEM are no "
           "whole record and will be left behind (in USERS.OLD)\",\"ACTION.ZEM "
           "line 5: 12 characters, more than the 9 read whole: the entries "
           "after "
           "it will shift\",\"ACTION.ZEM: the last 2 lines are no whole entry "
           "of "
           "four and will be dropped; 15 bytes will not reach "
           "ACTIONS.ZEM\",\"the "
           "older USERS.OLD "
           "will be deleted\"],\"codepage\":null}\n",
       .kept = {"ann", "cy"},
       .freed = 1},
      {.what = "a 1.80wb installation",
       .lay_out =
           [](const Scratch& s) {
             // With 'x' the layout is told by how the records read, evidence f. The tests further
             // down that pass '?' get evidence b instead.
             s.write("USERS.ZEM", previous_users(3, 'x'));
           },
       .program = "prvtocur",
       .status = 0,
       .json =
           "{\"state\":\"ready\",\"layout\":\"1.80wb\",\"evidence\":\"f\","
           "\"program\":\"prvtocur\",\"users_in\":3,"
           "\"users_out\":3,\"dropped\":[],\"cut\":[],\"piece\":0,"
           "\"catalogue\":{"
           "\"ACTION.ZEM\":{\"entries\":0,\"long_lines\":[],\"lost_bytes\":0},"
           "\"TALKTYPE.ZEM\":{\"entries\":0,\"long_lines\":[],\"lost_bytes\":0}"
           "},"
           "\"bytes_needed\":NEEDED,\"bytes_free\":FREE,\"block\":BLOCK,"
           "\"counts\":{\"dropped\":0,\"cut\":0,\"shifted\":0,\"lost_bytes\":0,"
           "\"piece\":0,\"backup_deleted\":false},\"blockers\":[],\"notes\":[\""
           "oldtocur will refuse it: \\\"USERS.ZEM is a ZEM v1.80wb user file "
           "(f: "
           "its first records read as users only in that layout): run "
           "PRVTOCUR!!\\\"\"],"
           "\"problems\":[],\"codepage\":null}\n",
       .kept = {}},
      {.what = "an installation that is already upgraded",
       .lay_out =
           [](const Scratch& s) {
             // A file already in the new layout: the plan names no program, asks for no space and
             // expects 0 users out, although 1 is counted in.
             s.write("USERS.ZEM",
                     current_user("ann", "Ann", 'a', 2026, 12, 22));
           },
       .program = nullptr,
       .status = 1,
       .json =
           "{\"state\":\"upgraded\",\"layout\":\"1.81wb\",\"evidence\":\"a\","
           "\"program\":null,\"users_in\":1,"
           "\"users_out\":0,\"dropped\":[],\"cut\":[],\"piece\":0,"
           "\"catalogue\":{"
           "\"ACTION.ZEM\":{\"entries\":0,\"long_lines\":[],\"lost_bytes\":0},"
           "\"TALKTYPE.ZEM\":{\"entries\":0,\"long_lines\":[],\"lost_bytes\":0}"
           "},"
           "\"bytes_needed\":0,\"bytes_free\":FREE,\"block\":BLOCK,\"counts\":{"
           "\"dropped\":0,\"cut\":0,\"shifted\":0,\"lost_bytes\":0,\"piece\":0,"
           "\"backup_deleted\":false},\"blockers\":[\"USERS.ZEM is already a "
           "ZEM "
           "v1.81wb user file (a: its records hold the mark at byte 925, not "
           "at "
           "1949): the installation is upgraded; run neither "
           "program\"],\"notes\":[],\"problems\":[\"USERS.ZEM is already "
           "a ZEM v1.81wb user file (a: its records hold the mark at byte 925, "
           "not at 1949): the installation is upgraded; run neither "
           "program\"],\"codepage\":null}\n",
       .kept = {}},
  };
  for (const auto& c : cases) {
    Scratch planned, run;
    c.lay_out(planned);
    copy_dir(planned, run);
    // Asking for the JSON still checks the text, as plan() runs both. The runs are cut out of the
    // JSON, so the expected strings do not have them.
    Outcome p = plan(planned, true);
    EXPECT_EQ(p.status, c.status) << c.what << "\n" << p.err;
    expect_fields(p.out, console(with_free(c.json, p.out)), c.what);

    // The run the plan foretold, on the copy.
    const bool old = c.program && std::string(c.program) == "oldtocur";
    // Where the plan names no program, old is false and prvtocur is started all the same, to show
    // that it refuses. The "y" answers the question about an ACTIONS.ZEM and goes unread where
    // none is asked.
    Outcome r = run_program(old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE,
                            run.dir(), {.input = "y", .env = {kProbeDate}});
    // A refused run must end with 1 before it creates USERS.NEW. Nothing was upgraded, so the
    // measures below would have nothing to hold against the plan.
    if (c.program == nullptr) {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_FALSE(run.has("USERS.NEW")) << c.what;
      continue;
    }
    Bytes users = run.read("USERS.ZEM");
    // A record of the new layout takes 2,048 bytes, so 2 users out mean a file of 4,096 bytes.
    // Equality also rules out that a part of a record was written at the end.
    EXPECT_EQ(figure(p.out, "users_out") * 2048,
              static_cast<long>(users.size()))
        << c.what;
    if (old) {
      std::vector<std::string> kept;
      // text_a starts at byte 41 of each 2,048-byte record and ends before its first zero byte.
      // For the second user the search starts at 2,048 + 41 = 2,089. Order counts in the
      // comparison, so the users must also stand in the order they had before.
      for (std::size_t at = 0; at + 2048 <= users.size(); at += 2048)
        kept.push_back(
            users.substr(at + 41, users.find('\0', at + 41) - at - 41));
      EXPECT_EQ(kept, c.kept) << c.what;
      Bytes cat = run.read("ACTIONS.ZEM");
      // figure takes the first "entries" it meets, so the JSON is cut at the name of the source.
      // The first "ACTION.ZEM" is the key in the catalogue object, as the notes and problems that
      // also name the file come after it.
      EXPECT_EQ(entries_of_kind(cat, "NORMAL"),
                figure(p.out.substr(p.out.find("ACTION.ZEM")), "entries"))
          << c.what;
      EXPECT_EQ(entries_of_kind(cat, "TALKTYPE"),
                figure(p.out.substr(p.out.find("TALKTYPE.ZEM")), "entries"))
          << c.what;
      // The catalogue first, beside the old one; then the users, once the
      // old catalogue is gone.
      const long long cat_blocks =
          in_blocks(static_cast<long long>(cat.size()), p.out);
      // With blocks of 4,096, a catalogue that fits one block and two users in another, the first
      // case needs 4,096 + 4,096 = 8,192 bytes. In the second case the old ACTIONS.ZEM gives one
      // block back, and 4,096 are enough.
      const long long later =
          cat_blocks + in_blocks(static_cast<long long>(users.size()), p.out) -
          c.freed * figure(p.out, "block");
      // The larger of the two moments counts: the catalogue has to fit before anything is freed,
      // and would need more than the later sum if the blocks freed outweighed those of the users.
      EXPECT_EQ(figure(p.out, "bytes_needed"), std::max(cat_blocks, later))
          << c.what;
    } else {
      // prvtocur writes no catalogue, so the new user file is all the space that is needed.
      EXPECT_EQ(figure(p.out, "bytes_needed"),
                in_blocks(static_cast<long long>(users.size()), p.out))
          << c.what;
    }
  }
}

// The status of the plan for each kind of finding alone, and where two
// rank differently, the worse: a loss or a failed run that still swaps
// the users in gives 1, a run that does not swap them in 3, whatever else.
TEST(Plan, EachFindingAloneAndInPairsGivesTheStatusOfTheWorst) {
  // Two users who are neither dropped nor cut, in whole records. A case that adds one thing to
  // them shows the status of that thing alone.
  const Bytes two = old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b');
  // Both sources, with no line too long and no part of an entry, so that the catalogue adds no
  // finding. A case that wants a source missing writes ACTION.ZEM by itself instead.
  const auto sources = [](const Scratch& s) {
    s.write("ACTION.ZEM", kTwoActions);
    s.write("TALKTYPE.ZEM", kOneTalkType);
  };
  // A directory of that name cannot be opened as a file for writing, so the new users have nowhere
  // to go and cannot be swapped in. This is the finding that brings status 3.
  const auto no_new = [](const Scratch& s) { s.make_dir("USERS.NEW"); };
  // Only the exit status is held here, not the wording. The pairs put a finding of status 1 beside
  // one of status 3, or two of status 1 together, which must stay 1 and not add up.
  struct Case {
    const char* what;
    std::function<void(const Scratch&)> lay_out;
    int status;
  };
  const Case cases[] = {
      {.what = "nothing found",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             s.write("USERS.ZEM", two);
           },
       .status = 0},
      {.what = "a dropped user",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             s.write("USERS.ZEM", two + old_user("", "Gone", 'g'));
           },
       .status = 1},
      {.what = "a cut text",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             s.write("USERS.ZEM", two + long_texts_user());
           },
       .status = 1},
      {.what = "a trailing piece",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             s.write("USERS.ZEM", two + "piece");
           },
       .status = 1},
      {.what = "a trailing piece of 1.80wb records",
       .lay_out =
           [](const Scratch& s) {
             // No sources are written and none are missed: prvtocur builds no catalogue, so the
             // trailing piece is the one reason for status 1.
             s.write("USERS.ZEM", previous_users(3, 'x') + "piece");
           },
       .status = 1},
      {.what = "catalogue lines that are no whole entry",
       .lay_out =
           [&](const Scratch& s) {
             // Two lines are half of an entry of four, so they cannot be written to ACTIONS.ZEM.
             // The entries before them are whole, and the users go through as they are.
             s.write("ACTION.ZEM",
                     std::string(kTwoActions) + "wave\nYou wave.\n");
             s.write("TALKTYPE.ZEM", kOneTalkType);
             s.write("USERS.ZEM", two);
           },
       .status = 1},
      {.what = "an empty USERS.ZEM: no run to make",
       .lay_out = [](const Scratch& s) { s.write("USERS.ZEM", ""); },
       .status = 1},
      {.what = "an empty USERS.ZEM beside the sources: the catalogue is built",
       .lay_out =
           [&](const Scratch& s) {
             // With no users left to convert there is still the catalogue to build, which makes
             // this a run worth making, with status 0. The case before it has the same empty file
             // but no sources, and gets 1.
             sources(s);
             s.write("USERS.ZEM", "");
           },
       .status = 0},
      {.what = "a source missing: the run ends with 1, the users swapped in",
       .lay_out =
           [&](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("USERS.ZEM", two);
           },
       .status = 1},
      {.what = "USERS.NEW in the way: the users not swapped in",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             no_new(s);
             s.write("USERS.ZEM", two);
           },
       .status = 3},
      {.what = "a dropped user and USERS.NEW in the way",
       .lay_out =
           [&](const Scratch& s) {
             sources(s);
             no_new(s);
             s.write("USERS.ZEM", two + old_user("", "Gone", 'g'));
           },
       .status = 3},
      {.what = "a source missing and USERS.NEW in the way",
       .lay_out =
           [&](const Scratch& s) {
             // The missing TALKTYPE.ZEM alone would give 1, as the case with that finding shows.
             // Here the run does not swap the users in either, and the worse status stands.
             s.write("ACTION.ZEM", kTwoActions);
             no_new(s);
             s.write("USERS.ZEM", two);
           },
       .status = 3},
      {.what = "a trailing piece and a source missing",
       .lay_out =
           [&](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("USERS.ZEM", two + "piece");
           },
       .status = 1},
  };
  for (const Case& c : cases) {
    Scratch s;
    c.lay_out(s);
    Outcome p = plan(s, false);
    EXPECT_EQ(p.status, c.status) << c.what << "\n" << p.out;
  }
}

// The space the plan asks for is that of the run that needs the most:
// answered "y", the catalogue is built beside the old one before the
// users; answered "n", only the users are.
TEST(Plan, NeedsTheSpaceOfTheLargestRun) {
  Scratch s;
  std::string actions;
  // About 7,900 bytes of source text, so that the catalogue takes more than one block where blocks
  // have 4,096 bytes. With a catalogue of one block, the block freed by the old one would cancel
  // it out and both answers would need the same space.
  for (int i = 0; i < 200; i++)
    actions +=
        "act" + std::to_string(i) + "\nYou act.\n%s acts.\n%s acts at %t.\n";
  s.write("ACTION.ZEM", actions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  s.write("ACTIONS.ZEM", "old catalogue");
  s.write("USERS.ZEM", old_users(3));
  Outcome p = plan(s, true);
  // A run changes its directory, so each answer gets a copy of its own. The plan is made before,
  // on the directory that stays as it was.
  Scratch yes, no;
  copy_dir(s, yes);
  copy_dir(s, no);
  // Both runs have to complete, or the sizes read below would not be those of an upgrade. The run
  // answered "n" is not measured further: it writes the same users and no catalogue.
  ASSERT_EQ(run_program(OLDTOCUR_PROBE_EXE, yes.dir(),
                        {.input = "y", .env = {kProbeDate}})
                .status,
            0);
  ASSERT_EQ(run_program(OLDTOCUR_PROBE_EXE, no.dir(),
                        {.input = "n", .env = {kProbeDate}})
                .status,
            0);
  const long long block = figure(p.out, "block");
  const long long cat =
      in_blocks(static_cast<long long>(yes.read("ACTIONS.ZEM").size()), p.out);
  const long long users =
      in_blocks(static_cast<long long>(yes.read("USERS.ZEM").size()), p.out);
  // The old catalogue, a block, is freed once the new one replaces it.
  const long long answered_yes = std::max(cat, cat + users - block);
  // Makes sure that the two runs differ in their need. Were they equal, the check after it could
  // not tell a plan that takes the larger from one that takes the smaller.
  ASSERT_GT(answered_yes, users);
  EXPECT_EQ(figure(p.out, "bytes_needed"), answered_yes);
}

// 4096 as "4,096", as the plan and the proof write numbers.
std::string grouped(long long n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); i++) {
    // A comma goes in wherever the digits still to come make whole groups of three, but not before
    // the first digit. For 4096 that is at i = 1, with 4 - 1 = 3 digits left. n must not be
    // negative, as the minus sign would count as a digit.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      s += ',';
    s += digits[i];
  }
  return s;
}

// 4096 as "4,096 bytes (4.0 KiB)", as the plan writes sizes.
std::string human(long long n) {
  std::string s = grouped(n) + (n == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int u = -1;
  // Each step divides by 1,024 and moves to the next unit, up to TiB, where u < 3 ends the loop so
  // that the index stays inside units. 1,536 becomes "1,536 bytes (1.5 KiB)". Below 1,024 u stays
  // at -1, and the number is given without a second figure.
  while (v >= 1024 && u < 3) {
    v /= 1024;
    u++;
  }
  if (u < 0)
    return s;
  char buf[32];
  std::snprintf(buf, sizeof buf, " (%.1f %s)", v, units[u]);
  return s + buf;
}

// The command that renames a file aside, as the plan gives it.
std::string rename_command(const std::string& name) {
  char line[128];
  // The command is a format from os.h that takes the old and the new name, so the expected text
  // follows the system the test is built for. snprintf would cut a line of 128 characters or more;
  // the names passed here are far shorter.
  std::snprintf(line, sizeof line, os::kRenameCommand, name.c_str(),
                (name + ".saved").c_str());
  return line;
}

// The plan as an operator reads it, what decides first: a larger
// installation with drops, cuts, a missing source and a backup that
// cannot be deleted, whose whole text is compared. Its findings run to
// more than the plan writes at once.
TEST(Plan, ReadsTopToBottom) {
  Scratch s;
  s.write("ACTION.ZEM", kTwoActions);
  Bytes users;
  // The lists whole (--all), and as the text shows them: the first 20.
  std::string dropped, cut, dropped_20, cut_20;
  long kept = 0, cut_records = 0, drops = 0;
  const long records = 4000;
  for (long i = 0; i < records; i++) {
    const std::string name = std::string("u").append(std::to_string(i));
    // Records 3, 10, 17 and so on are dropped, 571 of the 4,000. This is tested before the cut and
    // ends the round: record 10 would also be due for a long text, but a dropped user is not
    // counted among the cut ones.
    if (i % 7 == 3) {
      users += old_user("", "Gone", 'g');
      dropped += "  record " + grouped(i) +
                 " will be dropped: text_a=\"\"  text_b=\"Gone\"\n";
      // The list is copied at the moment it holds 20 lines, here after record 136, as the text
      // without --all ends there. The whole list goes on growing for --all.
      if (++drops == 20)
        dropped_20 = dropped;
      continue;
    }
    Bytes r = old_user(name, "User", 'u');
    // Every fifth record that is not dropped gets the long text_c: 800 less the 114 that are
    // dropped, so 686. The twentieth of them is record 110. Together with 571 drops and 3 blockers
    // the plan counts 1,260 problems.
    if (i % 5 == 0) {
      r.replace(57, 70, Bytes(70, 'T'));
      cut +=
          "  record " + grouped(i) + ": text_c of 70 bytes will be cut to 62\n";
      if (++cut_records == 20)
        cut_20 = cut;
    }
    users += r;
    kept++;
  }
  s.write("USERS.ZEM", users);
  s.write("USERS.OLD", "older");
  // A USERS.OLD that cannot be deleted stops the first rename of the swap, and the second then
  // fails as well. With the missing TALKTYPE.ZEM these are the 3 blockers in the expected text.
  s.make_read_only("USERS.OLD");
  // The JSON is taken for its figures only, the bytes needed and the block size, which differ from
  // one filesystem to the next. The text is then compared against them.
  Outcome j = plan(s, true);
  Outcome p = plan(s, false);
  Outcome all =
      run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", "--all", s.dir()}});
  EXPECT_EQ(p.status, 3);
  EXPECT_EQ(all.status, 3);
  const long long block = figure(j.out, "block");
  // The lines of the space, as given: the free space, which other
  // processes change meanwhile, decides where they break. Joined, they
  // are the figures of the JSON.
  const std::string eol = console("\n");
  // Returns the lines of the space as they were written, up to "free". Where the break fell just
  // before that word, the plain search matches two characters later than the wrapped one, as "
  // free" contains " free"; the smaller position is therefore the right one, and the comparison
  // after it tells which ending to put back.
  const auto space_in = [&](const std::string& out) {
    const std::size_t at = out.find("Space: ");
    const std::size_t end = out.find(" free" + eol, at);
    const std::size_t wrapped_end = out.find(eol + "  free" + eol, at);
    return out.substr(at, std::min(end, wrapped_end) - at) +
           (end < wrapped_end ? " free" : eol + "  free") + eol;
  };
  for (const Outcome* o : {&p, &all}) {
    const std::string lines = space_in(o->out);
    std::string joined;
    for (std::size_t at = 0; at < lines.size();) {
      // A line end followed by two spaces is a break made by the wrapping, and becomes the one
      // space that it replaced. Any other character is copied alone, so the joined text has the
      // words of the line without its width.
      const bool carried = lines.compare(at, eol.size() + 2, eol + "  ") == 0;
      joined += carried ? ' ' : lines[at];
      at += carried ? eol.size() + 2 : 1;
    }
    // 3,429 users kept make a USERS.NEW of 7,022,592 bytes. The head ends before the free space;
    // of that figure only the form " bytes (" is asked for, as its value may differ between two
    // plans made one after the other.
    const std::string head = "Space: " + human(figure(j.out, "bytes_needed")) +
                             " needed in whole blocks of " + grouped(block) +
                             " bytes (USERS.NEW " + grouped(kept * 2048) +
                             " bytes, ACTIONS.ZEM 102 bytes), ";
    EXPECT_EQ(joined.substr(0, head.size()), head) << joined;
    EXPECT_NE(joined.find(" bytes (", head.size()), std::string::npos)
        << joined;
  }
  // Builds the whole plan from the figures counted above, with the space lines and the two lists
  // passed in. One layout thus serves both the short text and that of --all, which may differ in
  // those parts alone.
  const auto text = [&](const std::string& space,
                        const std::string& dropped_shown,
                        const std::string& cut_shown) {
    return visible(console(
               "Upgrade plan for " + s.dir() +
               "\n"
               "State: blocked; run oldtocur\n"
               "USERS.ZEM: ZEM 1.0x user file (f: its first records read as "
               "users only in that\n"
               "  layout)\n"
               "Blockers: 3\n"
               "  \"Can't open TALKTYPE.ZEM!!\": the catalogue will not be "
               "whole: put TALKTYPE.ZEM\n"
               "    in this directory\n"
               "  \"Renaming USERS.ZEM to USERS.OLD...Can't do!\": USERS.OLD "
               "cannot be deleted\n"
               "    (read-only, a directory, or the users under a second "
               "name): clear it with\n"
               "    " +
               rename_command("USERS.OLD") +
               "\n"
               "  \"Renaming USERS.NEW to USERS.ZEM...Can't do!\": USERS.NEW "
               "cannot take the name\n"
               "    USERS.ZEM while the rename before it failed\n"
               "Run oldtocur: status 1; the users not swapped in; ACTIONS.ZEM "
               "built with 2\n"
               "  entries\n"
               "Counts: " +
               grouped(drops) + " users dropped, " + grouped(cut_records) +
               " records with texts cut (text_c " + grouped(cut_records) +
               "), 0 lines\n"
               "  shifting entries, 0 catalogue bytes lost, a trailing piece "
               "of 0 bytes, no\n"
               "  backup deleted\n"
               "Users: " +
               grouped(records) + " in, " + grouped(kept) +
               " out\n"
               "ACTION.ZEM: 2 entries will be written\n"
               "TALKTYPE.ZEM: not read\n"
               "Note: prvtocur will refuse it: \"USERS.ZEM is a ZEM v1.0x "
               "user file (f: its first\n"
               "  records read as users only in that layout): run "
               "OLDTOCUR!\"\n")) +
           visible(space) +
           visible(console(
               "Dropped users: " + grouped(drops) + "\n" + dropped_shown +
               "Cut texts: " + grouped(cut_records) + "\n" + cut_shown +
               "Problems: " + grouped(drops + cut_records + 3) +
               ", 3 of them blockers\n"
               "State: blocked; status 3\n"));
  };
  const std::string more = " more: zemdump --plan --all\n";
  // The short text shows 20 of each list and says how many it leaves out: 571 - 20 = 551 dropped
  // users and 686 - 20 = 666 records with cut texts.
  EXPECT_EQ(visible(p.out),
            text(space_in(p.out),
                 dropped_20 + "  ... and " + grouped(drops - 20) + more,
                 cut_20 + "  ... and " + grouped(cut_records - 20) + more));
  EXPECT_EQ(visible(all.out), text(space_in(all.out), dropped, cut));
  EXPECT_GT(all.out.size(), std::size_t{1} << 16);
  // This plan was run directly with --all, not through plan(), so its screen has to be checked
  // here.
  expect_screen(all, true, s.dir());
}

// The breaking of a line: at the last space that keeps it within 80
// columns, carried on two columns further in than the line itself; a
// quoted command alone on its line, without its quotes and the comma
// after it; a quoted message, a name and a record text kept as they are,
// however wide; a wide character counted as two columns.
TEST(Plan, BreaksALineAtASpaceAndKeepsCommandsAndNamesWhole) {
  // The lengths put the lines at the limit. "Alpha: " with 70 letters and " ta" makes exactly 80
  // columns and stays whole, while " tail" makes 82 and breaks. Two spaces, 77 letters and " z"
  // make 81, and as that line is already two columns in, its rest goes to four. The path with c70
  // has 79 characters and a space inside: two columns in it takes 81, and is still not broken.
  const std::string x70(70, 'x'), y77(77, 'y'), c70(70, 'c');
  std::string wide;
  // 37 wide characters take 74 columns; with "Name: " and " end" the line has 84 and breaks. The
  // case with 37 letters n has as many characters but only 47 columns, and does not.
  for (int i = 0; i < 37; i++)
    wide += "\u540d";
  const struct {
    std::string line, shown;
  } cases[] = {
      {"Alpha: " + x70 + " tail", "Alpha: " + x70 + "\n  tail\n"},
      {"Alpha: " + x70 + " ta", "Alpha: " + x70 + " ta\n"},
      {"  " + y77 + " z", "  " + y77 + "\n    z\n"},
      {"Next: check with \"zemdump --verify\", then go on",
       "Next: check with\n  zemdump --verify\n  then go on\n"},
      {"  \"Can't open X!!\": see \"zemdump --plan\"",
       "  \"Can't open X!!\": see\n    zemdump --plan\n"},
      {"Upgrade plan for " + whole("/srv/a b/" + c70),
       "Upgrade plan for\n  /srv/a b/" + c70 + "\n"},
      {"  text_a=\"" + whole("a b") + "\" " + x70,
       "  text_a=\"a b\"\n    " + x70 + "\n"},
      {"Name: " + wide + " end", "Name: " + wide + "\n  end\n"},
      {"Name: " + std::string(37, 'n') + " end",
       "Name: " + std::string(37, 'n') + " end\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrapped(c.line), c.shown) << c.line;
}

// The first screen of a plan of many blockers: at most five of them, and
// fewer where theirs would push the counts past the 24th line; all of
// them with --all. Each long blocker takes four lines.
TEST(Plan, ShowsAtMostFiveBlockersAndTheCountsOnTheFirstScreen) {
  // Seven blockers, a to g. A long one is eight words of 37 letters: two words and the space
  // between them take 75 columns, a third would not fit, so each line holds two and the blocker
  // needs four lines.
  const auto blockers = [](bool long_ones) {
    std::vector<Finding> f;
    for (char b = 'a'; b < 'h'; b++) {
      std::string text = "blocker " + std::string(1, b);
      if (long_ones) {
        text.clear();
        for (int w = 0; w < 8; w++)
          text += (w ? " " : "") + std::string(37, b);
      }
      f.push_back({Kind::blocker, text});
    }
    return f;
  };
  // The expected lines are put together by hand, not with wrapped(), so that a change in the
  // wrapping shows up here as well.
  const auto shown = [](char b, bool long_ones) {
    const std::string w(37, b);
    return long_ones ? "  " + w + " " + w + "\n    " + w + " " + w + "\n    " +
                           w + " " + w + "\n    " + w + " " + w + "\n"
                     : "  blocker " + std::string(1, b) + "\n";
  };
  // The 4 follows from the screen: 3 lines of head, 4 blockers of 4 lines, the line that says how
  // many more, the run and 2 lines of counts make 23. A fifth blocker would make 27, past the 24th
  // line. Short blockers meet the limit of five first, and --all lifts both limits.
  const struct {
    bool long_ones;
    bool all;
    int shown;
  } cases[] = {{false, false, 5}, {true, false, 4}, {true, true, 7}};
  for (const auto& c : cases) {
    // The plan is filled in by hand and printed within the test, so no files have to be laid out
    // for it. What is not set here shows as the zeros in the counts and the users.
    Plan p;
    p.state = State::blocked;
    p.program = &kPrvtocur;
    p.findings = blockers(c.long_ones);
    p.outcomes = {"prvtocur: status 1; the users not swapped in"};
    p.status = 3;
    // The capture is opened right before the print and closed right after it, so that nothing else
    // the test writes gets into the text compared.
    testing::internal::CaptureStdout();
    print_plan_text(p, "/srv/zem", c.all);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string listed;
    for (char b = 'a'; b < 'a' + c.shown; b++)
      listed += shown(b, c.long_ones);
    if (c.shown < 7)
      listed += "  ... and " + std::to_string(7 - c.shown) +
                " more: zemdump --plan --all\n";
    EXPECT_EQ(out,
              "Upgrade plan for /srv/zem\n"
              "State: blocked; run prvtocur\n"
              "Blockers: 7\n" +
                  listed +
                  "Run prvtocur: status 1; the users not swapped in\n"
                  "Counts: 0 users dropped, 0 records with texts cut, 0 lines "
                  "shifting entries, 0\n"
                  "  catalogue bytes lost, a trailing piece of 0 bytes, no "
                  "backup deleted\n"
                  "Users: 0 in, 0 out\n"
                  "Problems: 7, 7 of them blockers\n"
                  "State: blocked; status 3\n")
        << c.long_ones << c.all;
  }
}

// The plan's output with the free space, which other processes change
// meanwhile, left out.
std::string without_free(std::string out) {
  // The first pair fits the JSON, the second the text, where the free space follows the size of
  // the last file; a pair that is not found is passed over. Both marks stay and only what lies
  // between them goes, including a line break before "free", so two plans wrapped differently
  // there still compare equal.
  const struct {
    const char* before;
    const char* after;
  } figures[] = {{"\"bytes_free\":", ","}, {" bytes), ", " free"}};
  for (const auto& f : figures) {
    const std::size_t at = out.find(f.before);
    if (at == std::string::npos)
      continue;
    const std::size_t from = at + std::strlen(f.before);
    out.erase(from, out.find(f.after, from) - from);
  }
  return out;
}

// Where the system keeps rules beside the modes, as an ACL that names one
// more account, the plan says that it may refuse what the plan cannot
// foresee; its status and every other line stay.
TEST(Plan, NotesAnACLThatTheModesDoNotShow) {
  const std::string note =
      "the system may refuse a step here that the plan cannot foresee";
  const struct {
    const char* what;
    const char* name;  // "" for the directory
    bool default_acl;
  } cases[] = {{"the directory", "", false},
               {"the directory's default", "", true},
               {"USERS.OLD", "USERS.OLD", false},
               {"USERS.ZEM", "USERS.ZEM", false}};
  for (const auto& c : cases) {
    Scratch s;
    s.write("USERS.ZEM", previous_users(3, 'x'));
    s.write("USERS.OLD", "older");
    // Both forms are planned before the ACL is given and again after it. The earlier plan is the
    // expected one, so anything that changes besides the note is caught, whatever the rest of it
    // says.
    const Outcome text = plan(s, false), json = plan(s, true);
    // Where the ACL cannot be set the case is passed over and says so in the output. An empty name
    // means the directory itself.
    if (!give_acl(*c.name != 0 ? s.path(c.name) : s.dir(), c.default_acl)) {
      std::cout << "skipped " << c.what << ": no ACLs here\n";
      continue;
    }
    const Outcome text_acl = plan(s, false), json_acl = plan(s, true);
    EXPECT_EQ(text_acl.status, text.status) << c.what;
    EXPECT_EQ(json_acl.status, json.status) << c.what;
    std::string want = without_free(text.out);
    // The note is expected as a line of its own just before the space, the last of the notes.
    want.insert(want.find(console("Space: ")), console("Note: " + note + "\n"));
    EXPECT_EQ(visible(without_free(text_acl.out)), visible(want)) << c.what;
    want = without_free(json.out);
    const std::size_t end = want.find("],\"problems\":");
    // In the JSON the note goes to the end of the "notes" array. A '[' right before the end means
    // that the array was empty, and then the note goes in without a comma.
    want.insert(end, (want[end - 1] == '[' ? "\"" : ",\"") + note + "\"");
    EXPECT_EQ(without_free(json_acl.out), want) << c.what;
  }
}

// An older backup that a run was deleting is named among the findings, by
// the name a run gives it alone; the state and the status stay.
TEST(Plan, NamesAnOlderBackupARunWasDeleting) {
  Scratch s;
  s.write("USERS.ZEM", previous_users(3, '?'));
  // A name with digits alone between "USERS.OLD." and ".del" is one a run gives. The "42a" of the
  // next file is not, and the plan must not tell the operator to delete that file: the expected
  // list holds the first name only.
  s.write("USERS.OLD.4242.del", "older");
  s.write("USERS.OLD.42a.del", "the operator's");
  Outcome j = plan(s, true);
  EXPECT_EQ(j.status, 0);
  const std::size_t from = j.out.find(",\"problems\":");
  const std::size_t to = j.out.find(",\"codepage\":", from);
  // One check covers both marks: if the first is not found, the search for the second starts at
  // npos and finds nothing either.
  ASSERT_NE(to, std::string::npos) << j.out;
  EXPECT_EQ(j.out.substr(from, to - from),
            ",\"problems\":[\"USERS.OLD.4242.del is an older backup that a "
            "run was deleting: keep it until \\\"zemdump --verify\\\" says "
            "verified, then delete it\"]");
  // rfind with position 0 tries the start of the text only, so this asks whether the JSON begins
  // that way without searching through all of it.
  EXPECT_EQ(j.out.rfind("{\"state\":\"ready\",", 0), 0u) << j.out;
}

// Looking changes nothing: no name, no byte, no time stamp (access times
// included, where the system keeps them).
// On Windows the lock of a USERS.ZEM that cannot be opened for writing
// reaches the Windows clients of a file server only: the plan says so.
// Elsewhere the lock needs no writing, and nothing is said.
TEST(Plan, SaysWhomTheLockOfAReadOnlyUSERSZEMKeepsOut) {
  Scratch s;
  s.write("USERS.ZEM", previous_users(3, 'x'));
  s.make_read_only("USERS.ZEM");
  Outcome p = plan(s, true);
  // The quotes at both ends belong to the JSON, so the note has to be a whole string of its own
  // and not a part of a longer one.
  const std::string note =
      "\"USERS.ZEM cannot be opened for writing (read-only): the run's lock "
      "of it keeps out the Windows clients of a file server, but neither "
      "another Wine session nor the Linux build on a shared folder\"";
  // The two truths are compared, not the text alone: the note must be there where the console ends
  // lines with CR LF, and must be absent everywhere else.
  EXPECT_EQ(p.out.find(note) != std::string::npos, console_uses_crlf())
      << p.out;
}

// Time stamps are taken before and after a plan of each form, then the names and bytes are read
// back and compared with what was written. An installation with both kinds of older file is used,
// so that a plan that touched one of them would show.
TEST(Plan, ChangesNothing) {
  Scratch s;
  // The names stand in alphabetical order because the last check compares this list with the one
  // read back position by position.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"ACTION.ZEM", kTwoActions},
      {"ACTIONS.ZEM", "old catalogue"},
      {"TALKTYPE.ZEM", kOneTalkType},
      {"USERS.OLD", "older backup"},
      {"USERS.ZEM", old_user("ann", "Ann", 'a')}};
  for (const auto& [name, bytes] : files)
    s.write(name, bytes);
  // By the names written, as listing the directory would change its
  // access time.
  auto stamps = [&] {
    std::string t = file_times(s.dir()) + "\n";
    for (const auto& f : files)
      t += f.first + " " + file_times(s.path(f.first)) + "\n";
    return t;
  };
  const std::string before = stamps();
  // Status 0 although there is an older USERS.OLD to be deleted and an ACTIONS.ZEM to be asked
  // about: neither makes the plan's status worse by itself.
  EXPECT_EQ(plan(s, false).status, 0);
  EXPECT_EQ(plan(s, true).status, 0);
  EXPECT_EQ(stamps(), before);
  // The contents are read only after the stamps have been compared, as reading a file may change
  // its access time.
  std::vector<std::pair<std::string, Bytes>> after;
  for (const auto& n : s.names())
    after.push_back({n, s.read(n)});
  EXPECT_EQ(after, files);
}

// Every obstacle that will make a step of the run fail, as the plan names
// it, and the run that then meets it.
// The command that makes a file writable, as the plan gives it.
std::string writable(const std::string& name) {
  char line[128];
  std::snprintf(line, sizeof line, os::kWritableCommand, name.c_str());
  return line;
}

// A file's name moved aside, as the plan's command for it, in JSON.
std::string aside(const std::string& name) {
  char line[128];
  // The command stands between quotes with a backslash before them, as it does inside a JSON
  // string, so the result can go straight into an expected problem.
  std::snprintf(line, sizeof line, os::kRenameCommand, name.c_str(),
                (name + ".saved").c_str());
  return "clear it with \\\"" + std::string(line) + "\\\"";
}

// Each obstacle is laid in two like installations: the plan of one must name it as the only
// problem, and the run in the other must stop at it with the message that the plan quoted.
TEST(Plan, NamesEveryObstacle) {
  using Lay = std::function<bool(const Scratch&)>;
  // These are two problems in one string. The "\",\"" in the middle closes the first JSON string
  // and opens the next, so the comparison below can put one pair of quotes around the whole for a
  // single problem as for two.
  const std::string swap_fails =
      "\\\"Renaming USERS.ZEM to USERS.OLD...Can't do!\\\": USERS.OLD cannot "
      "be deleted (read-only, a directory, or the users under a second "
      "name): " +
      aside("USERS.OLD") +
      "\",\"\\\"Renaming USERS.NEW to USERS.ZEM...Can't do!\\\": USERS.NEW "
      "cannot take the name USERS.ZEM while the rename before it failed";
  const std::string new_in_way =
      "\\\"Can't open USERS.NEW!!\\\": USERS.NEW is in the way (read-only, a "
      "directory, a link, or one of the other files): " +
      aside("USERS.NEW");
  const std::string busy =
      "\\\"Another upgrade is running in this directory!!\\\": another run "
      "holds this directory's lock: wait until it ends, then plan again";
  // A lay_out returns false where the system cannot make the obstacle, such as a symbolic link,
  // and the case is then passed over. The defaults fit an obstacle that keeps the users from being
  // swapped in; one that touches only the catalogue sets plan_status to 1.
  const struct {
    const char* what;
    Lay lay_out;
    std::string problem;
    std::string in_run;   // what the run then says
    int status = 1;       // and the status it ends with
    int plan_status = 3;  // the plan's: the users are not swapped in
  } cases[] = {
      {.what = "a read-only USERS.OLD",
       .lay_out =
           [](const Scratch& s) {
             s.write("USERS.OLD", "older");
             s.make_read_only("USERS.OLD");
             return true;
           },
       .problem = swap_fails,
       .in_run = "Can't do!"},
      {.what = "USERS.OLD a directory",
       .lay_out =
           [](const Scratch& s) {
             s.make_dir("USERS.OLD");
             return true;
           },
       .problem = swap_fails,
       .in_run = "Can't do!"},
      {.what = "USERS.OLD a hard link to USERS.ZEM",
       .lay_out =
           [](const Scratch& s) {
             return make_hardlink(s.path("USERS.ZEM"), s.path("USERS.OLD"));
           },
       .problem = swap_fails,
       .in_run = "Can't do!"},
      {.what = "USERS.NEW a directory",
       .lay_out =
           [](const Scratch& s) {
             s.make_dir("USERS.NEW");
             return true;
           },
       .problem = new_in_way,
       .in_run = "Can't open USERS.NEW!!"},
      {.what = "USERS.NEW a symbolic link to USERS.ZEM",
       .lay_out =
           [](const Scratch& s) {
             return make_symlink("USERS.ZEM", s.path("USERS.NEW"));
           },
       .problem = new_in_way,
       .in_run = "Can't open USERS.NEW!!"},
      {.what = "USERS.ZEM a symbolic link to USERS.NEW",
       .lay_out =
           [](const Scratch& s) {
             // The users themselves now lie in USERS.NEW and USERS.ZEM only points to them, so
             // opening USERS.NEW to write the new records would destroy the old ones while they
             // are being read.
             fs::rename(s.path("USERS.ZEM"), s.path("USERS.NEW"));
             return make_symlink("USERS.NEW", s.path("USERS.ZEM"));
           },
       .problem = new_in_way,
       .in_run = "Can't open USERS.NEW!!"},
      {.what = "an empty USERS.ZEM beside USERS.OLD",
       .lay_out =
           [](const Scratch& s) {
             // The backup is copied first, while USERS.ZEM still holds the users. An empty
             // USERS.ZEM beside a USERS.OLD is then taken for an installation that was already
             // upgraded, where the same empty file alone is not.
             s.write("USERS.OLD", s.read("USERS.ZEM"));
             s.write("USERS.ZEM", "");
             return true;
           },
       .problem =
           "USERS.ZEM is already a ZEM v1.81wb user file: the installation is "
           "upgraded; run neither program",
       .in_run = "USERS.ZEM is already a ZEM v1.81wb user file!!",
       .status = 1,
       .plan_status = 1},
      {.what = "a read-only ACTIONS.ZEM",
       .lay_out =
           [](const Scratch& s) {
             // The obstacle is met only after "y", the answer given to the run. The plan therefore
             // offers two ways out, making the file writable or answering "n".
             s.write("ACTIONS.ZEM", "kept");
             s.make_read_only("ACTIONS.ZEM");
             return true;
           },
       .problem =
           "after \\\"y\\\", \\\"Can't open ACTIONS.ZEM!!\\\": ACTIONS.ZEM "
           "cannot be replaced (read-only, or one of the other files): make it "
           "writable with \\\"" +
           writable("ACTIONS.ZEM") + "\\\", or answer \\\"n\\\" to keep it",
       .in_run = "Can't open ACTIONS.ZEM!!",
       .status = 1,
       .plan_status = 1},
      {.what = "ACTIONS.ZEM a directory",
       .lay_out =
           [](const Scratch& s) {
             s.make_dir("ACTIONS.ZEM");
             return true;
           },
       .problem =
           "after \\\"y\\\", \\\"Can't open ACTIONS.ZEM!!\\\": ACTIONS.ZEM "
           "cannot be replaced (a directory, a link, or one of the other "
           "files): " +
           aside("ACTIONS.ZEM") + ", or answer \\\"n\\\" to keep it",
       .in_run = "Can't open ACTIONS.ZEM!!",
       .status = 1,
       .plan_status = 1},
      {.what = "ACTIONS.NEW in the way",
       .lay_out =
           [](const Scratch& s) {
             // The file is not removed for the operator, as it may be their own. Only the
             // catalogue fails, and the users are still swapped in, so the plan gives 1 and not 3.
             s.write("ACTIONS.NEW", "left");
             return true;
           },
       .problem = "\\\"Can't open ACTIONS.ZEM!!\\\": ACTIONS.NEW is in the way "
                  "(a file "
                  "of the operator's, or what a run cut short left; look at it "
                  "first): " +
                  aside("ACTIONS.NEW"),
       .in_run = "Can't open ACTIONS.ZEM!!",
       .status = 1,
       .plan_status = 1},
      {.what = "TALKTYPE.ZEM missing",
       .lay_out =
           [](const Scratch& s) {
             fs::remove(s.path("TALKTYPE.ZEM"));
             return true;
           },
       .problem = "\\\"Can't open TALKTYPE.ZEM!!\\\": the catalogue will not "
                  "be whole: "
                  "put TALKTYPE.ZEM in this directory",
       .in_run = "Can't open TALKTYPE.ZEM!!",
       .status = 1,
       .plan_status = 1},
      {.what = "another run holds the directory",
       .lay_out =
           [](const Scratch& s) {
             // lock_directory takes no path, so the directory has to be entered first. The lock is
             // taken in the test's own process, and the plan and the run meet it from theirs.
             InDir in(s.dir());
             return os::lock_directory() == os::Lock::held;  // until the end
           },
       .problem = busy,
       .in_run = "Another upgrade is running in this directory!!"},
      {.what = "another run holds USERS.ZEM",
       .lay_out =
           [](const Scratch& s) {
             InStream in;
             return in.open(s.path("USERS.ZEM").c_str()) &&
                    os::lock_file(in.handle()) == os::Lock::held;
           },
       .problem = busy,
       .in_run = "Another upgrade is running in this directory!!"},
  };
  for (const auto& c : cases) {
    Scratch planned, run;
    // The same sound installation is written to both directories before the obstacle is laid,
    // since some of the obstacles rename, link or remove these files.
    for (const Scratch* s : {&planned, &run}) {
      s->write("ACTION.ZEM", kTwoActions);
      s->write("TALKTYPE.ZEM", kOneTalkType);
      s->write("USERS.ZEM", old_user("ann", "Ann", 'a'));
    }
    if (!c.lay_out(planned) || !c.lay_out(run))
      continue;  // not on this system
    Outcome p = plan(planned, true);
    EXPECT_EQ(p.status, c.plan_status) << c.what;
    // Compared from "problems" to the end of the output, so that a second problem that the case
    // does not name would fail it.
    EXPECT_EQ(
        p.out.substr(p.out.find("\"problems\":")),
        console("\"problems\":[\"" + c.problem + "\"],\"codepage\":null}\n"))
        << c.what;
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, run.dir(),
                            {.input = "y", .env = {kProbeDate}});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.out.find(in_words(c.in_run)), std::string::npos) << c.what;
  }
}

// A string value of the plan's JSON, or "" where it is null or absent.
std::string value(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos)
    return "";
  // The 4 covers the key's two quotes, the colon and the quote that opens the value. The value
  // ends at the next quote, so this reads plain words such as a state or a program, not texts with
  // quotes inside them.
  at += key.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

// The blockers of the plan's JSON, as its one-line strings.
std::string blockers(const std::string& json) {
  // The 12 is the length of "\"blockers\":[". The list is returned as written, with its quotes and
  // commas, and is empty where nothing blocks. It relies on "notes" being the key that follows.
  std::size_t at = json.find("\"blockers\":[");
  return json.substr(at + 12, json.find("],\"notes\"", at) - at - 12);
}

// Installations made to mislead: the plan names the state, the evidence
// that decided the layout, the program and the first blocker the run
// meets, and the program it names then does exactly that on a copy.
TEST(Plan, TellsTheLayoutByItsEvidenceAndTheFirstBlocker) {
  const char* kUnblocked = "";
  const std::string kNoTalkType =
      "\"\\\"Can't open TALKTYPE.ZEM!!\\\": the catalogue will not be "
      "whole: put TALKTYPE.ZEM in this directory\"";
  // A case without a program is planned only, and nothing is run on its copy. An empty in_run
  // beside a program asks for a run that ends with 0. An empty also is found in any text, so it
  // checks nothing.
  const struct {
    const char* what;
    std::function<bool(const Scratch&)> lay_out;
    const char* state;
    const char* evidence;
    const char* program;  // and so the one run on the copy
    std::string blocker;  // the blockers of the JSON, as written
    std::string in_run;   // what the run then says; "" for a clean one
    long lost_bytes = 0;
    long shifted = 0;
    std::string also = "";  // a further finding, as written in the JSON
  } cases[] = {
      {.what = "a 1.0x file of 1,024 users beside its sources",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("TALKTYPE.ZEM", kOneTalkType);
             // 1,024 records of 787 bytes make 805,888 bytes, as do 787 records of 1,024. The
             // length fits both layouts, so the first records have to decide, which is evidence f.
             s.write("USERS.ZEM", old_users(1024));
             return true;
           },
       .state = "ready",
       .evidence = "f",
       .program = "oldtocur",
       .blocker = kUnblocked,
       .in_run = ""},
      {.what = "a 1.80wb file of 787 marked users, no sources",
       .lay_out =
           [](const Scratch& s) {
             // The same 805,888 bytes from the other side: here the marks in the records settle
             // it, evidence b, before the length is asked.
             s.write("USERS.ZEM", previous_users(787, '?'));
             return true;
           },
       .state = "ready",
       .evidence = "b",
       .program = "prvtocur",
       .blocker = kUnblocked,
       .in_run = ""},
      {.what = "a 1.80wb file of marked users and a trailing piece",
       .lay_out =
           [](const Scratch& s) {
             s.write("USERS.ZEM", previous_users(3, '?') + "tail");
             return true;
           },
       .state = "ready",
       .evidence = "b",
       .program = "prvtocur",
       .blocker = kUnblocked,
       .in_run = ""},
      {.what = "a file that fits both sizes, no other evidence",
       .lay_out =
           [](const Scratch& s) {
             // Again 805,888 bytes, but of zeros: no mark, and none of the first 64 records reads
             // as a user in either layout. The plan must call this uncertain and name no program,
             // not pick one.
             s.write("USERS.ZEM", Bytes(787 * 1024, '\0'));
             return true;
           },
       .state = "uncertain",
       .evidence = "e",
       .program = nullptr,
       .blocker =
           "\"\\\"The layout of USERS.ZEM cannot be told (e: its length alone, "
           "which fits both sizes or neither): its first records read as users "
           "in 0 of 64 as ZEM v1.0x records and in 0 of 64 as ZEM v1.80wb "
           "records; look with zemdump --layout, then run OLDTOCUR "
           "--layout=1.0x "
           "or PRVTOCUR --layout=1.80wb!\\\": look with \\\"zemdump "
           "--layout=1.0x USERS.ZEM\\\" and \\\"zemdump --layout=1.80wb "
           "USERS.ZEM\\\", then run the program whose layout reads right with "
           "its "
           "--layout (the runs below show what each does)\"",
       .in_run = ""},
      {.what = "a Ctrl-Z and a zero byte in the sources",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", std::string(kTwoActions) + "\x1a" + "lost");
             // The length 18 is given because the text holds a zero byte: built from the literal
             // alone, the string would end after "You". The 8 lost bytes expected are 4 in each
             // source.
             s.write("TALKTYPE.ZEM",
                     std::string("say\nYou\0say\n%s\n%s\n", 18));
             s.write("USERS.ZEM", old_users(2));
             return true;
           },
       .state = "ready",
       .evidence = "d",
       .program = "oldtocur",
       .blocker = kUnblocked,
       .in_run = "",
       .lost_bytes = 4 + 4},
      {.what = "a last line of 255 characters without a line feed",
       .lay_out =
           [](const Scratch& s) {
             // 255 characters are still read as one line, and the missing line feed at the end of
             // the file does no harm: the entry is whole and nothing is lost.
             s.write("ACTION.ZEM",
                     "wave\nYou wave.\n%s waves.\n" + Bytes(255, 'w'));
             s.write("TALKTYPE.ZEM", kOneTalkType);
             s.write("USERS.ZEM", old_users(2));
             return true;
           },
       .state = "ready",
       .evidence = "d",
       .program = "oldtocur",
       .blocker = kUnblocked,
       .in_run = ""},
      {.what = "a last line of 300 characters without a line feed",
       .lay_out =
           [](const Scratch& s) {
             // 300 characters are 45 more than the 255 read, and these are the lost bytes. Nothing
             // shifts, as there is no entry after this one.
             s.write("ACTION.ZEM",
                     "wave\nYou wave.\n%s waves.\n" + Bytes(300, 'w'));
             s.write("TALKTYPE.ZEM", kOneTalkType);
             s.write("USERS.ZEM", old_users(2));
             return true;
           },
       .state = "ready",
       .evidence = "d",
       .program = "oldtocur",
       .blocker = kUnblocked,
       .in_run = "",
       .lost_bytes = 45,
       .shifted = 0},
      {.what = "USERS.OLD a hard link of a leftover USERS.NEW",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("USERS.ZEM", old_users(2));
             s.write("USERS.NEW", "left over");
             // A plain leftover USERS.NEW would be replaced; its second name USERS.OLD is what
             // puts it in the way. TALKTYPE.ZEM is missing too, and that blocker comes first
             // because the catalogue is built before the users.
             return make_hardlink(s.path("USERS.NEW"), s.path("USERS.OLD"));
           },
       .state = "blocked",
       .evidence = "d",
       .program = "oldtocur",
       .blocker = kNoTalkType +
                  ",\"\\\"Can't open USERS.NEW!!\\\": USERS.NEW is in "
                  "the way (read-only, a directory, a link, or one of the "
                  "other files): " +
                  aside("USERS.NEW") + "\"",
       .in_run = "Can't open USERS.NEW!!"},
      {.what = "the swap cut between its renames",
       .lay_out =
           [](const Scratch& s) {
             // The state between the two renames: the old users already moved to USERS.OLD, the
             // new ones still in USERS.NEW, 4,096 bytes for the same 2 users. remove returns false
             // and does not throw where there is no USERS.ZEM.
             s.write("USERS.OLD", old_users(2));
             s.write("USERS.NEW", Bytes(4096, 'n'));
             std::filesystem::remove(s.path("USERS.ZEM"));
             return true;
           },
       .state = "interrupted",
       .evidence = "",
       .program = nullptr,
       .blocker = std::string(
                      "\"there is no USERS.ZEM, but USERS.OLD and USERS.NEW: a "
                      "swap was cut short; check USERS.NEW with \\\"zemdump "
                      "--verify\\\", then finish the swap with \\\"") +
                  (console_uses_crlf() ? "ren" : "mv -n") +
                  " USERS.NEW USERS.ZEM\\\", and run no program\"",
       .in_run = ""},
      {.what = "users.zem in lower case",
       .lay_out =
           [](const Scratch& s) {
             // Where names match whatever their case, users.zem is USERS.ZEM and there is nothing
             // to mislead the plan, so the case is left out.
             if (!names_match_case())
               return false;
             s.write("ACTION.ZEM", kTwoActions);
             s.write("users.zem", old_users(2));
             return true;
           },
       .state = "no users",
       .evidence = "",
       .program = nullptr,
       .blocker = "\"there is no USERS.ZEM: there are no users to upgrade\"",
       .in_run = "",
       .lost_bytes = 0,
       .shifted = 0,
       .also = "\"users.zem is not USERS.ZEM (names are matched exactly): "
               "rename it "
               "with \\\"mv -n users.zem USERS.ZEM\\\"\""},
      {.what = "an ACTIONS.NEW of the operator's",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             s.write("TALKTYPE.ZEM", kOneTalkType);
             s.write("USERS.ZEM", old_users(2));
             s.write("ACTIONS.NEW", "the operator's notes");
             return true;
           },
       .state = "blocked",
       .evidence = "d",
       .program = "oldtocur",
       .blocker =
           "\"\\\"Can't open ACTIONS.ZEM!!\\\": ACTIONS.NEW is in the way (a "
           "file of the operator's, or what a run cut short left; look at it "
           "first): " +
           aside("ACTIONS.NEW") + "\"",
       .in_run = "Can't open ACTIONS.ZEM!!"},
      {.what = "32,768 users",
       .lay_out =
           [](const Scratch& s) {
             s.write("ACTION.ZEM", kTwoActions);
             // One user more than the 32,767 that the record numbers reach. As 32,768 is 32 times
             // 1,024, the length again fits both record sizes, and the evidence is f and not d.
             s.write("USERS.ZEM", old_users(32768));
             return true;
           },
       .state = "blocked",
       .evidence = "f",
       .program = "oldtocur",
       .blocker = kNoTalkType +
                  ",\"\\\"USERS.ZEM holds more than 32767 users!!\\\": no run "
                  "upgrades it: the record numbers reach no further\"",
       .in_run = "USERS.ZEM holds more than 32767 users!!"},
  };
  for (const auto& c : cases) {
    Scratch planned, run;
    if (!c.lay_out(planned) || !c.lay_out(run))
      continue;
    Outcome p = plan(planned, true);
    EXPECT_EQ(value(p.out, "state"), c.state) << c.what;
    EXPECT_EQ(value(p.out, "evidence"), c.evidence) << c.what;
    EXPECT_EQ(value(p.out, "program"), c.program ? c.program : "") << c.what;
    EXPECT_EQ(blockers(p.out), in_words(c.blocker)) << c.what << "\n" << p.out;
    // "lost_bytes" stands first under ACTION.ZEM, where it counts that source alone. Cut at
    // "counts", the JSON gives the sum over both sources.
    const std::string counts = p.out.substr(p.out.find("\"counts\""));
    EXPECT_EQ(figure(counts, "lost_bytes"), c.lost_bytes) << c.what;
    EXPECT_EQ(figure(counts, "shifted"), c.shifted) << c.what;
    EXPECT_NE(p.out.find(c.also), std::string::npos) << c.what << p.out;
    if (c.program == nullptr)
      continue;
    const bool old = std::string(c.program) == "oldtocur";
    Outcome r = run_program(old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE,
                            run.dir(), {.input = "y", .env = {kProbeDate}});
    if (c.in_run.empty()) {
      // A clean plan: the run completes, and the proof holds (but on a
      // guess, where the backup's layout cannot be told).
      EXPECT_EQ(r.status, 0) << c.what << visible(r.out);
      // After a run that should be clean, zemdump --verify must confirm the result as well, so a
      // run that ended with 0 but left wrong files would still fail here.
      Outcome v = run_program(ZEMDUMP_EXE, run.dir(),
                              {.args = {"--verify", run.dir()}});
      EXPECT_EQ(v.status, c.evidence == std::string("e") ? 1 : 0)
          << c.what << v.out;
      EXPECT_EQ(figure(p.out, "users_out") * 2048,
                static_cast<long>(run.read("USERS.ZEM").size()))
          << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_NE(r.out.find(in_words(c.in_run)), std::string::npos) << c.what;
    }
  }
}

// Whether the runner creates a file in the directory of s whatever its
// mode, as root does.
bool writes_anyway(const Scratch& s) {
  // Tries the thing itself and does not look at the mode, as root may write where the mode forbids
  // it. It has to be called after the mode is set. The error code keeps a failed removal of the
  // probe from throwing.
  const fs::path probe = fs::path(s.dir()) / "probe";
  std::FILE* f = std::fopen(probe.string().c_str(), "w");
  if (f == nullptr)
    return false;
  std::fclose(f);
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

// A directory that the account the run acts as may not write: the plan
// names it as the first blocker, and the run meets it there.
TEST(Plan, ADirectoryTheRunCannotWriteIsABlocker) {
  Scratch s;
  s.write("ACTION.ZEM", kTwoActions);
  s.write("USERS.ZEM", old_users(2));
  // 0500 leaves the owner reading and searching but no writing. The files are written before it,
  // as none can be created in the directory from here on.
  DirectoryMode unwritable(s.dir(), 0500);
  if (writes_anyway(s))
    GTEST_SKIP() << "the runner writes any directory (root): the mode cannot "
                    "keep it out";
  Outcome p = plan(s, true);
  EXPECT_EQ(blockers(p.out),
            "\"\\\"Can't open ACTIONS.ZEM!!\\\": the account cannot create "
            "files in this directory: give it the right to write there\","
            "\"\\\"Can't open USERS.NEW!!\\\": the account cannot create "
            "files in this directory: give it the right to write there\"");
  // The run is made in the planned directory itself: it can create nothing there. No input is
  // given, as without an ACTIONS.ZEM there is no question to answer.
  Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't open USERS.NEW!!"), std::string::npos);
}

// Where the directory forbids the removal, a USERS.NEW of the account's
// own is cut and written in place, the very file it was: the plan's run
// says so, with the run's console, reasons and bytes, as the run then does.
TEST(Plan, AUSERSNEWWhereTheRunCannotWriteIsCutInPlace) {
  Scratch s;
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  s.write("USERS.ZEM", old_users(2));
  s.write("USERS.NEW", "left from a broken run");
  // Taken before the plan and the run, as the test has to show at the end that USERS.NEW is still
  // the same file and not a new one of that name.
  const FileInfo before = file_info(s.path("USERS.NEW"));
  DirectoryMode unwritable(s.dir(), 0500);
  if (writes_anyway(s))
    GTEST_SKIP() << "the runner writes any directory (root): the mode cannot "
                    "keep it out";
  // Run directly and not through plan(), which cuts out the "runs" that this test reads.
  const Outcome p = run_program(ZEMDUMP_EXE, s.dir(),
                                {.args = {"--plan", "--json", s.dir()}});
  // The last argument turns exceptions off: output that is no JSON gives a value that is no
  // object, and the assertion after it then shows that output.
  const nlohmann::json plan = nlohmann::json::parse(p.out, nullptr, false);
  ASSERT_TRUE(plan.is_object()) << p.out;
  const nlohmann::json& run = plan.at("runs").at(0);
  ASSERT_EQ(run.at("program"), "oldtocur");
  // Two users make 4,096 bytes, and "was" says which earlier file the result is: USERS.NEW itself,
  // as it can be neither removed nor renamed here.
  EXPECT_EQ(run.at("files").at("USERS.NEW"),
            nlohmann::json::parse("{\"bytes\":4096,\"was\":\"USERS.NEW\"}"));
  const Outcome r = run_program(OLDTOCUR_EXE, s.dir(), {});
  // Status, console and standard error of the real run are each held against what the plan
  // foretold, so the plan has to give the messages themselves and not only the outcome.
  EXPECT_EQ(r.status, run.at("status"));
  EXPECT_EQ(visible(r.out), visible(run.at("console").get<std::string>()));
  EXPECT_EQ(r.err, run.at("stderr").get<std::string>());
  const FileInfo after = file_info(s.path("USERS.NEW"));
  // The same file with a new size: its 22 bytes were cut and 4,096 written into it. Had it been
  // removed and created again, it would be another file.
  EXPECT_TRUE(after.same_file(before));
  EXPECT_EQ(after.size, 4096u);
}

}  // namespace
