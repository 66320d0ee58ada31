// zemdump --plan against the runs it predicts: each installation is
// planned, then a copy of it upgraded, and every figure of the plan held
// against what the run wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "harness.h"
#include "installation.h"
#include "os.h"
#include "stream.h"

namespace {

namespace fs = std::filesystem;

Outcome plan(const Scratch& s, bool json) {
  std::vector<std::string> args = {"--plan"};
  if (json)
    args.push_back("--json");
  args.push_back(s.dir());
  return run_program(ZEMDUMP_EXE, s.dir(), {.args = args});
}

// The number after "key": in a JSON object.
long figure(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos)
    return -1;
  return std::stol(json.substr(at + key.size() + 3));
}

// The plan's JSON with its free space, which no test can know, as given.
std::string with_free(std::string expected, const std::string& got) {
  const std::string key = "\"bytes_free\":";
  std::size_t at = got.find(key);
  if (at == std::string::npos)
    return expected;
  std::size_t end = got.find(',', at);
  std::size_t mark = expected.find("FREE");
  if (mark != std::string::npos)
    expected.replace(mark, 4,
                     got.substr(at + key.size(), end - at - key.size()));
  return expected;
}

void copy_dir(const Scratch& from, const Scratch& to) {
  for (const auto& n : from.names())
    fs::copy(from.path(n), to.path(n), fs::copy_options::copy_symlinks);
}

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
  Bytes r = old_user("cy", "Cy Long", 'c');
  r.replace(57, 70, Bytes(70, 'T'));
  r.replace(127 + 165, 12, Bytes(12, 'N'));
  return r;
}

struct PlanCase {
  const char* what;
  std::function<void(const Scratch&)> lay_out;
  const char* program;  // the one the plan names, or nullptr
  int status;
  std::string json;               // FREE stands for the free space
  std::vector<std::string> kept;  // text_a of each user after the run
};

TEST(Plan, SaysExactlyWhatTheRunThenDoes) {
  const PlanCase cases[] = {
      {"a clean 1.0x installation",
       [](const Scratch& s) {
         s.write("ACTION.ZEM", kTwoActions);
         s.write("TALKTYPE.ZEM", kOneTalkType);
         s.write("USERS.ZEM",
                 old_user("ann", "Ann", 'a') + old_user("bob", "Bob", 'b'));
       },
       "oldtocur",
       0,
       "{\"layout\":\"1.0x\",\"program\":\"oldtocur\",\"users_in\":2,"
       "\"users_out\":2,\"dropped\":[],\"cut\":[],\"piece\":0,\"catalogue\":{"
       "\"ACTION.ZEM\":{\"entries\":2,\"long_lines\":[]},\"TALKTYPE.ZEM\":{"
       "\"entries\":1,\"long_lines\":[]}},\"bytes_needed\":4246,"
       "\"bytes_free\":FREE,\"notes\":[],\"problems\":[]}\n",
       {"ann", "bob"}},
      {"1.0x with drops, cuts, a piece, a long line and an older backup",
       [](const Scratch& s) {
         s.write("ACTION.ZEM",
                 "wave\nYou wave.\n%s waves.\n%s waves at %t.\n"
                 "wave_goodbye\nYou wave.\n%s waves.\n%s waves at %t.\n");
         s.write("TALKTYPE.ZEM", kOneTalkType);
         s.write("ACTIONS.ZEM", "old catalogue");
         s.write("USERS.OLD", "older backup");
         s.write("USERS.ZEM",
                 old_user("ann", "Ann", 'a') + old_user("", "Gone", 'g') +
                     long_texts_user() + old_user("dan", "   ", 'd') + "piece");
       },
       "oldtocur",
       1,
       "{\"layout\":\"1.0x\",\"program\":\"oldtocur\",\"users_in\":4,"
       "\"users_out\":2,\"dropped\":[1,3],\"cut\":[{\"record\":2,\"field\":"
       "\"text_c\",\"length\":70,\"kept\":62},{\"record\":2,\"field\":"
       "\"slot_name\",\"slot\":1,\"length\":12,\"kept\":10}],\"piece\":5,"
       "\"catalogue\":{\"ACTION.ZEM\":{\"entries\":2,\"long_lines\":[5,8]},"
       "\"TALKTYPE.ZEM\":{\"entries\":1,\"long_lines\":[]}},\"bytes_needed\":"
       "4243,\"bytes_free\":FREE,\"notes\":[\"USERS.ZEM fits no record "
       "size; ACTION.ZEM and TALKTYPE.ZEM make it a 1.0x installation\","
       "\"ACTIONS.ZEM exists: oldtocur will ask before it builds it anew\"],"
       "\"problems\":[\"record 1 will be "
       "dropped: text_a=\\\"\\\"  text_b=\\\"Gone\\\"\",\"record 3 will be "
       "dropped: text_a=\\\"dan\\\"  text_b=\\\"   \\\"\",\"record 2: text_c "
       "of 70 bytes will be cut to 62\",\"record 2: slot 1 slot_name of 12 "
       "bytes will be cut to 10\",\"the last 5 bytes of USERS.ZEM are no "
       "whole record and will be left behind (in USERS.OLD)\",\"ACTION.ZEM "
       "line 5: 12 characters, more than its read limit of 10 allows: the "
       "entries after it will shift\",\"ACTION.ZEM line 8: 15 characters, "
       "more than its read limit of 10 allows: the entries after it will "
       "shift\",\"the older USERS.OLD will be deleted\"]}\n",
       {"ann", "cy"}},
      {"a 1.80wb installation",
       [](const Scratch& s) {
         s.write("USERS.ZEM",
                 Bytes(1024, 'a') + Bytes(1024, 'b') + Bytes(1024, 'c'));
       },
       "prvtocur",
       0,
       "{\"layout\":\"1.80wb\",\"program\":\"prvtocur\",\"users_in\":3,"
       "\"users_out\":3,\"dropped\":[],\"cut\":[],\"piece\":0,\"catalogue\":{"
       "\"ACTION.ZEM\":{\"entries\":0,\"long_lines\":[]},\"TALKTYPE.ZEM\":{"
       "\"entries\":0,\"long_lines\":[]}},\"bytes_needed\":6144,"
       "\"bytes_free\":FREE,\"notes\":[],\"problems\":[]}\n",
       {}},
      {"an installation that is already upgraded",
       [](const Scratch& s) {
         s.write("USERS.ZEM", current_user("ann", "Ann", 'a', 2026, 12, 22));
       },
       nullptr,
       1,
       "{\"layout\":\"1.81wb\",\"program\":null,\"users_in\":1,"
       "\"users_out\":0,\"dropped\":[],\"cut\":[],\"piece\":0,\"catalogue\":{"
       "\"ACTION.ZEM\":{\"entries\":0,\"long_lines\":[]},\"TALKTYPE.ZEM\":{"
       "\"entries\":0,\"long_lines\":[]}},\"bytes_needed\":0,"
       "\"bytes_free\":FREE,\"notes\":[],\"problems\":[\"USERS.ZEM is already "
       "a ZEM v1.81wb user file: the installation is upgraded; run neither "
       "program\"]}\n",
       {}},
  };
  for (const auto& c : cases) {
    Scratch planned, run;
    c.lay_out(planned);
    copy_dir(planned, run);
    Outcome p = plan(planned, true);
    EXPECT_EQ(p.status, c.status) << c.what << "\n" << p.err;
    EXPECT_EQ(p.out, console(with_free(c.json, p.out))) << c.what;

    // The run the plan foretold, on the copy.
    const bool old = c.program && std::string(c.program) == "oldtocur";
    Outcome r = run_program(old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE,
                            run.dir(), {.input = "y", .env = {kProbeDate}});
    if (c.program == nullptr) {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_FALSE(run.has("USERS.NEW")) << c.what;
      continue;
    }
    Bytes users = run.read("USERS.ZEM");
    EXPECT_EQ(figure(p.out, "users_out") * 2048,
              static_cast<long>(users.size()))
        << c.what;
    if (old) {
      std::vector<std::string> kept;
      for (std::size_t at = 0; at + 2048 <= users.size(); at += 2048)
        kept.push_back(
            users.substr(at + 41, users.find('\0', at + 41) - at - 41));
      EXPECT_EQ(kept, c.kept) << c.what;
      Bytes cat = run.read("ACTIONS.ZEM");
      EXPECT_EQ(entries_of_kind(cat, "NORMAL"),
                figure(p.out.substr(p.out.find("ACTION.ZEM")), "entries"))
          << c.what;
      EXPECT_EQ(entries_of_kind(cat, "TALKTYPE"),
                figure(p.out.substr(p.out.find("TALKTYPE.ZEM")), "entries"))
          << c.what;
      EXPECT_EQ(figure(p.out, "bytes_needed"),
                static_cast<long>(users.size() + cat.size()))
          << c.what;
    } else {
      EXPECT_EQ(figure(p.out, "bytes_needed"), static_cast<long>(users.size()))
          << c.what;
    }
  }
}

// The plan as an operator reads it, for an installation with one of each
// kind of finding.
TEST(Plan, ReadsTopToBottom) {
  Scratch s;
  s.write("ACTION.ZEM", kTwoActions);
  s.write("USERS.ZEM", old_user("ann", "Ann", 'a') + long_texts_user());
  s.write("USERS.NEW", "left over");
  Outcome p = plan(s, false);
  EXPECT_EQ(p.status, 1);
  std::string free = p.out.substr(p.out.find(" bytes free") - 1);
  std::size_t from = p.out.rfind(", ", p.out.find(" bytes free")) + 2;
  free = p.out.substr(from, p.out.find(" bytes free") - from);
  EXPECT_EQ(
      visible(p.out),
      visible(console(
          "Upgrade plan for " + s.dir() +
          "\n"
          "USERS.ZEM: ZEM 1.0x user file; run oldtocur\n"
          "Users: 2 in, 2 out\n"
          "ACTION.ZEM: 2 entries will be written\n"
          "TALKTYPE.ZEM: not read\n"
          "Note: a leftover USERS.NEW will be written anew\n"
          "Space: 4198 bytes to write (USERS.NEW 4096, ACTIONS.ZEM 102), " +
          free +
          " bytes free\n"
          "Problems: 3\n"
          "  record 1: text_c of 70 bytes will be cut to 62\n"
          "  record 1: slot 1 slot_name of 12 bytes will be cut to 10\n"
          "  TALKTYPE.ZEM is missing (or unreadable, or no plain file): the "
          "catalogue will hold only the actions\n")));
}

// Looking changes nothing: no name, no byte, no time stamp (access times
// included, where the system keeps them).
TEST(Plan, ChangesNothing) {
  Scratch s;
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
  EXPECT_EQ(plan(s, false).status, 1);
  EXPECT_EQ(plan(s, true).status, 1);
  EXPECT_EQ(stamps(), before);
  std::vector<std::pair<std::string, Bytes>> after;
  for (const auto& n : s.names())
    after.push_back({n, s.read(n)});
  EXPECT_EQ(after, files);
}

// Every obstacle that will make a step of the run fail, as the plan names
// it, and the run that then meets it.
TEST(Plan, NamesEveryObstacle) {
  using Lay = std::function<bool(const Scratch&)>;
  const std::string cant_delete =
      "USERS.OLD cannot be deleted (read-only, or a directory): the swap will "
      "fail (\\\"Can't do!\\\")";
  const std::string same =
      "USERS.OLD is the users themselves under a second name: it will be "
      "kept, and the swap will fail (\\\"Can't do!\\\")";
  const std::string new_in_way =
      "USERS.NEW is in the way and cannot be written (read-only, a directory, "
      "a link, or no plain file): the run will end with \\\"Can't open "
      "USERS.NEW\\\"";
  const std::string new_is_users =
      "USERS.NEW is the same file as USERS.ZEM: the run will end with "
      "\\\"Can't open USERS.NEW\\\"";
  const struct {
    const char* what;
    Lay lay_out;
    std::string problem;
    std::string in_run;  // what the run then says
    int status = 1;      // and the status it ends with
  } cases[] = {
      {"a read-only USERS.OLD",
       [](const Scratch& s) {
         s.write("USERS.OLD", "older");
         s.make_read_only("USERS.OLD");
         return true;
       },
       cant_delete, "Can't do!"},
      {"USERS.OLD a directory",
       [](const Scratch& s) {
         s.make_dir("USERS.OLD");
         return true;
       },
       cant_delete, "Can't do!"},
      {"USERS.OLD a hard link to USERS.ZEM",
       [](const Scratch& s) {
         return make_hardlink(s.path("USERS.ZEM"), s.path("USERS.OLD"));
       },
       same, "Can't do!"},
      {"USERS.NEW a directory",
       [](const Scratch& s) {
         s.make_dir("USERS.NEW");
         return true;
       },
       new_in_way, "Can't open USERS.NEW!!"},
      {"USERS.NEW a symbolic link to USERS.ZEM",
       [](const Scratch& s) {
         return make_symlink("USERS.ZEM", s.path("USERS.NEW"));
       },
       new_is_users, "Can't open USERS.NEW!!"},
      {"USERS.ZEM a symbolic link to USERS.NEW",
       [](const Scratch& s) {
         fs::rename(s.path("USERS.ZEM"), s.path("USERS.NEW"));
         return make_symlink("USERS.NEW", s.path("USERS.ZEM"));
       },
       new_is_users, "Can't open USERS.NEW!!"},
      {"an empty USERS.ZEM beside USERS.OLD",
       [](const Scratch& s) {
         s.write("USERS.OLD", s.read("USERS.ZEM"));
         s.write("USERS.ZEM", "");
         return true;
       },
       "USERS.ZEM is already a ZEM v1.81wb user file: the installation is "
       "upgraded; run neither program",
       "USERS.ZEM is already a ZEM v1.81wb user file!!"},
      {"a read-only ACTIONS.ZEM",
       [](const Scratch& s) {
         s.write("ACTIONS.ZEM", "kept");
         s.make_read_only("ACTIONS.ZEM");
         return true;
       },
       "ACTIONS.ZEM cannot be written (read-only, a directory, a link, or no "
       "plain file): after \\\"y\\\" the run will keep it",
       "Can't open ACTIONS.ZEM!!", 0},
      {"another run holds the directory",
       [](const Scratch& s) {
         InDir in(s.dir());
         return os::lock_directory() == os::Lock::held;  // until the end
       },
       "another run holds the directory's lock: a run now would be refused",
       "Another upgrade is running in this directory!!"},
      {"another run holds USERS.ZEM",
       [](const Scratch& s) {
         InStream in;
         return in.open(s.path("USERS.ZEM").c_str()) &&
                os::lock_file(in.handle()) == os::Lock::held;
       },
       "another run holds the directory's lock: a run now would be refused",
       "Another upgrade is running in this directory!!"},
  };
  for (const auto& c : cases) {
    Scratch planned, run;
    for (const Scratch* s : {&planned, &run}) {
      s->write("ACTION.ZEM", kTwoActions);
      s->write("TALKTYPE.ZEM", kOneTalkType);
      s->write("USERS.ZEM", old_user("ann", "Ann", 'a'));
    }
    if (!c.lay_out(planned) || !c.lay_out(run))
      continue;  // not on this system
    Outcome p = plan(planned, true);
    EXPECT_EQ(p.status, 1) << c.what;
    EXPECT_EQ(p.out.substr(p.out.find("\"problems\":")),
              console("\"problems\":[\"" + c.problem + "\"]}\n"))
        << c.what;
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, run.dir(),
                            {.input = "y", .env = {kProbeDate}});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.out.find(c.in_run), std::string::npos) << c.what;
  }
}

}  // namespace
