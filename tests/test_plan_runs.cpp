// The runs of zemdump --plan against the real runs: each installation is
// laid out twice, planned in one directory, and each program run for real
// in the other (with each answer where it asks), and the plan's "runs"
// must be those runs: status, console bytes, and each fixed name's size
// and origin afterwards. A case that this system cannot lay out (a link, a
// directory's mode) is skipped, with a line that says why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "harness.h"
#include "installation.h"
#include "mounted.h"
#include "os.h"
#include "random_users.h"
#include "screen.h"

namespace {

namespace fs = std::filesystem;

const char* const kFixed[] = {"ACTION.ZEM",  "TALKTYPE.ZEM", "ACTIONS.ZEM",
                              "ACTIONS.NEW", "USERS.ZEM",    "USERS.NEW",
                              "USERS.OLD"};

constexpr char kQuestion[] = "ACTIONS.ZEM exists!  Overwrite (y/N)? ";

// The files the fixed names lead to before a run, pinned so that no file
// the run creates can take the identity of one it removes.
struct Before {
  std::vector<std::pair<std::string, FileInfo>> files;
  std::vector<std::unique_ptr<Pin>> pinned;
  explicit Before(const Scratch& s) {
    for (const char* n : kFixed)
      add(s, n);
    // Then a file of a fixed name in other letters, which a lookup of
    // that name finds once its own file has gone where lookups ignore
    // case.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.dir(), ec)) {
      const std::string name = e.path().filename().string();
      for (const char* n : kFixed)
        if (name != n && upper(name) == n)
          add(s, name);
    }
  }
  void add(const Scratch& s, const std::string& name) {
    const FileInfo f = file_info(s.path(name));
    if (!f.reached)
      return;
    files.push_back({name, f});
    pinned.push_back(std::make_unique<Pin>(s.path(name)));
  }
  static std::string upper(std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return name;
  }
  // The first name the file had itself, else the first link to it.
  const char* was(const FileInfo& after) const {
    for (bool link : {false, true})
      for (const auto& [name, f] : files)
        if (f.link == link && f.same_file(after))
          return name.c_str();
    return nullptr;
  }
};

std::string json_or_null(const char* s) {
  if (s == nullptr)
    return "null";
  std::string q = "\"";
  q += s;
  q += '"';
  return q;
}

// The bytes as JSON, each as the character of the same code.
std::string json_bytes(const std::string& bytes) {
  std::string s = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else if (c >= 0xa0) {
      s += static_cast<char>(0xc0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      s += u;
    }
  }
  return s + "\"";
}

// The fixed names present after a run, as the plan's "files" writes them.
std::string files_after(const Scratch& s, const Before& before) {
  std::string out = "{";
  bool first = true;
  for (const char* n : kFixed) {
    const FileInfo f = file_info(s.path(n));
    if (!f.named)
      continue;
    out += std::string(first ? "" : ",") + "\"" + n + "\":{\"bytes\":" +
           (f.regular ? std::to_string(f.size) : std::string("null")) +
           ",\"was\":" + json_or_null(f.reached ? before.was(f) : nullptr) +
           "}";
    first = false;
  }
  return out + "}";
}

// The bytes a program wrote, from the console text that shows them: the
// plan's console holds them as written, before any line feed becomes
// CR LF. Whole: shown again, they must be what the console showed.
std::string as_written(const std::string& shown) {
  if (!console_uses_crlf())
    return shown;
  std::string written;
  for (std::size_t i = 0; i < shown.size(); i++)
    if (shown[i] != '\r' || i + 1 == shown.size() || shown[i + 1] != '\n')
      written += shown[i];
  EXPECT_EQ(visible(console(written)), visible(shown));
  return written;
}

// The lines of standard error that name a file of the installation and
// why it failed, as the plan's run writes them: the word of the command
// line, which main tells, is no part of the program's run.
std::string reasons(const std::string& err) {
  std::string kept;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    for (const char* n : kFixed)
      if (line.compare(0, std::strlen(n) + 2, std::string(n) + ": ") == 0)
        kept += line;
    at = end;
  }
  return kept;
}

using LayOut = std::function<void(const Scratch&)>;

// An installation that this system cannot lay out, and why: its case is
// skipped, and says so.
struct CannotLayOut {
  const char* why;
};

void need(bool laid_out, const char* why) {
  if (!laid_out)
    throw CannotLayOut{why};
}

// What stays in place while an installation is planned or run, and is
// undone after: another run that holds the lock, a mode of the directory.
using Stay = std::function<std::shared_ptr<void>(const Scratch&)>;

struct Case {
  const char* what;
  LayOut lay_out;
  Stay hold = nullptr;
  Stay under = nullptr;  // what the directory is, before it is laid out
};

// The installation laid out in a fresh directory, and what stays in place
// while it is planned or run.
struct Laid {
  Scratch s;
  std::shared_ptr<void> under, held;
  explicit Laid(const Case& c) {
    under = c.under ? c.under(s) : nullptr;
    c.lay_out(s);
    held = c.hold ? c.hold(s) : nullptr;
  }
  ~Laid() {
    held.reset();
    under.reset();
  }
};

// One real run of exe on a fresh layout, as the plan writes a run.
std::string real_run(const Case& c, const char* program, const char* exe,
                     const char* word, const char* answer, bool* asked,
                     bool* refused = nullptr) {
  const Laid laid(c);
  const Scratch& s = laid.s;
  const Before before(s);
  std::vector<std::string> args;
  if (word != nullptr)
    args.push_back(std::string("--layout=") + word);
  Outcome r =
      run_program(exe, s.dir(), {.input = answer ? answer : "", .args = args});
  *asked = r.out.find(kQuestion) != std::string::npos;
  if (refused != nullptr)
    *refused = r.out.find("is already a ZEM v1.81wb") != std::string::npos ||
               r.out.find("cannot be told") != std::string::npos;
  return std::string("{\"program\":\"") + program +
         "\",\"layout_word\":" + json_or_null(word) +
         ",\"answer\":" + (*asked ? json_or_null(answer) : "null") +
         ",\"status\":" + std::to_string(r.status) +
         ",\"console\":" + json_bytes(as_written(r.out)) +
         ",\"stderr\":" + json_bytes(reasons(as_written(r.err))) +
         ",\"files\":" + files_after(s, before) + "}";
}

// Every run the plan should report: each program, and both answers where
// it asks; where both refuse the layout (an upgraded file, or one whose
// layout the evidence does not decide), each again with the operator's
// word.
std::string real_runs(const Case& c) {
  std::string runs = "[";
  const struct {
    const char* name;
    const char* exe;
    const char* word;
  } programs[] = {{"oldtocur", OLDTOCUR_EXE, "1.0x"},
                  {"prvtocur", PRVTOCUR_EXE, "1.80wb"}};
  int refusals = 0;
  for (bool told : {false, true}) {
    if (told && refusals < 2)
      break;
    for (const auto& p : programs) {
      bool asked = false, refused = false;
      const char* word = told ? p.word : nullptr;
      if (runs.size() > 1)
        runs += ',';
      runs += real_run(c, p.name, p.exe, word, "y", &asked, &refused);
      refusals += refused;
      if (asked) {
        runs += ',';
        runs += real_run(c, p.name, p.exe, word, "n", &asked);
      }
    }
  }
  return runs + "]";
}

std::string planned_runs(const Case& c) {
  const Laid laid(c);
  const Scratch& s = laid.s;
  expect_screen(
      run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", s.dir()}}), true,
      s.dir());
  Outcome p = run_program(ZEMDUMP_EXE, s.dir(),
                          {.args = {"--plan", "--json", s.dir()}});
  const std::size_t at = p.out.find("\"runs\":");
  const std::size_t end = p.out.rfind(",\"codepage\":");
  if (at == std::string::npos || end == std::string::npos)
    return p.out;
  return p.out.substr(at + 7, end - at - 7);
}

std::string lines(long n, const std::string& last = "") {
  std::string s;
  for (long i = 0; i < n; i++)
    s += "line" + std::to_string(i) + "\n";
  return s + last;
}

void sources(const Scratch& s) {
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
}

// Another run in the directory: prvtocur, stopped once it holds its
// locks and before it changes anything, until the end of scope.
class OtherRun {
 public:
  explicit OtherRun(const Scratch& s)
      : run_([this, dir = s.dir()] {
          (void)run_program(
              PRVTOCUR_PROBE_EXE, dir,
              {.env = {"ZEMTEST_PAUSE=watch:1:" + side_.path("go")}});
        }) {
    for (int waited = 0; !side_.has("go.paused") && waited < 30000; waited++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(side_.has("go.paused"));
  }
  ~OtherRun() {
    side_.write("go", "");
    run_.join();
  }

 private:
  Scratch side_;
  std::thread run_;
};

std::shared_ptr<void> other_run(const Scratch& s) {
  return std::make_shared<OtherRun>(s);
}

// A directory whose owner may not remove or create names in it. Run as
// root, the programs act as the owner: the directory and its files are
// given to an account first.
std::shared_ptr<void> unwritable(const Scratch& s) {
  need(file_mode(s.dir()) >= 0, "no directory modes on this system");
  for (const char* n : kFixed)
    if (s.has(n))
      (void)give_away(s.path(n), 0644);
  (void)give_away(s.dir(), 0755);
  return std::make_shared<DirectoryMode>(s.dir(), 0555);
}

constexpr char kNoLinks[] = "no symbolic links here";

// A fixed name that the system keeps as it is (immutable, append-only)
// while the installation is planned or run: only root sets the flag.
Stay kept_by_flag(const char* name, int flag) {
  return [name, flag](const Scratch& s) {
    auto kept = std::make_shared<InodeFlags>(s.path(name), flag);
    need(kept->ok(), "no immutable or append-only files here");
    return std::shared_ptr<void>(kept);
  };
}

const Case kCases[] = {
    {"an immutable leftover USERS.NEW",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       s.write("USERS.NEW", "leftover");
     },
     kept_by_flag("USERS.NEW", InodeFlags::immutable)},
    {"an immutable ACTIONS.ZEM: both answers",
     [](const Scratch& s) {
       sources(s);
       s.write("ACTIONS.ZEM", "NORMAL\nold\n");
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     },
     kept_by_flag("ACTIONS.ZEM", InodeFlags::immutable)},
    {"an append-only USERS.OLD of an earlier upgrade",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       s.write("USERS.OLD", "older backup");
     },
     kept_by_flag("USERS.OLD", InodeFlags::append_only)},
    {"a clean 1.0x installation",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann") + old_user("", "Gone"));
     }},
    {"an existing ACTIONS.ZEM: both answers",
     [](const Scratch& s) {
       sources(s);
       s.write("ACTIONS.ZEM", "NORMAL\nold\n");
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"an existing ACTIONS.ZEM and no ACTION.ZEM",
     [](const Scratch& s) {
       s.write("ACTIONS.ZEM", "NORMAL\nold\n");
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"ACTIONS.NEW a directory",
     [](const Scratch& s) {
       sources(s);
       s.make_dir("ACTIONS.NEW");
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"ACTIONS.NEW a read-only file",
     [](const Scratch& s) {
       sources(s);
       s.write("ACTIONS.NEW", "x");
       s.make_read_only("ACTIONS.NEW");
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"ACTIONS.NEW a link to USERS.ZEM",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       need(make_symlink("USERS.ZEM", s.path("ACTIONS.NEW")), kNoLinks);
     }},
    {"an empty USERS.ZEM beside the sources",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", "");
     }},
    {"a 9-line ACTION.ZEM, a 3-line TALKTYPE.ZEM",
     [](const Scratch& s) {
       s.write("ACTION.ZEM", lines(9));
       s.write("TALKTYPE.ZEM", lines(3));
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"a last line of 300 characters without a line feed",
     [](const Scratch& s) {
       s.write("ACTION.ZEM", lines(3, std::string(300, 'L')));
       s.write("TALKTYPE.ZEM", kOneTalkType);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     }},
    {"a 1.0x file of 1,024 users, no sources",
     [](const Scratch& s) { s.write("USERS.ZEM", old_users(1024)); }},
    {"a 1.80wb installation",
     [](const Scratch& s) { s.write("USERS.ZEM", previous_users(3, '?')); }},
    {"an upgraded installation",
     [](const Scratch& s) {
       s.write("USERS.ZEM", current_user("ann", "Ann", 'a', 2026, 12, 22) +
                                current_user("bob", "Bob", 'b', 2026, 12, 22));
       s.write("USERS.OLD", old_user("ann", "Ann"));
     }},
    {"an interrupted swap",
     [](const Scratch& s) {
       s.write("USERS.OLD", old_user("ann", "Ann"));
       s.write("USERS.NEW", current_user("ann", "Ann", 'a', 2026, 12, 22));
     }},
    {"no users", [](const Scratch& s) { sources(s); }},
    {"more users than the record numbers reach",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", "");
       s.set_length("USERS.ZEM", 32768 * 787);
     }},
    {"a read-only USERS.OLD",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       s.write("USERS.OLD", "older");
       s.make_read_only("USERS.OLD");
     }},
    {"USERS.OLD a directory",
     [](const Scratch& s) {
       s.write("USERS.ZEM", previous_users(2, '?'));
       s.make_dir("USERS.OLD");
     }},
    {"USERS.OLD a hard link to USERS.ZEM",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       fs::create_hard_link(s.path("USERS.ZEM"), s.path("USERS.OLD"));
     }},
    {"a writable leftover USERS.NEW",
     [](const Scratch& s) {
       s.write("USERS.ZEM", previous_users(2, '?'));
       s.write("USERS.NEW", "leftover");
     }},
    {"a read-only leftover USERS.NEW",
     [](const Scratch& s) {
       s.write("USERS.ZEM", previous_users(2, '?'));
       s.write("USERS.NEW", "leftover");
       s.make_read_only("USERS.NEW");
     }},
    {"USERS.NEW a link to ACTION.ZEM",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       need(make_symlink("ACTION.ZEM", s.path("USERS.NEW")), kNoLinks);
     }},
    {"USERS.ZEM a link to the users",
     [](const Scratch& s) {
       s.write("users.dat", previous_users(2, '?'));
       need(make_symlink("users.dat", s.path("USERS.ZEM")), kNoLinks);
     }},
    // Where names are matched exactly, users.zem is another name. Where
    // lookups ignore case (Wine on its host's filesystem, where the two
    // can be made), the second rename fails, and once the first has taken
    // USERS.ZEM away a lookup of USERS.ZEM finds users.zem.
    {"USERS.ZEM beside a users.zem",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       s.write("users.tmp", old_user("bob", "Bob"));
       need(rename_exactly(s.path("users.tmp"), "users.zem"),
            "no name can differ from another in case alone");
     }},
    // A copy an old tool made, in the letters the view once took for a
    // sign that lookups ignore case.
    {"USERS.ZEM beside a copy named Users.zem",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       s.write("users.tmp", old_user("ann", "Ann"));
       need(rename_exactly(s.path("users.tmp"), "Users.zem"),
            "no name can differ from another in case alone");
     }},
    {"USERS.ZEM beside a second link named Users.zem",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
       need(make_hardlink(s.path("USERS.ZEM"), s.path("Users.zem")),
            "no second link in other letters here");
     }},
    {"a dangling USERS.OLD that leads to USERS.NEW",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_users(3));
       need(!hides_links(), "a link here is shown as the file it leads to");
       need(make_symlink("USERS.NEW", s.path("USERS.OLD")),
            "no symbolic links here");
     }},
    {"a dangling USERS.NEW that leads to an absent ACTION.ZEM",
     [](const Scratch& s) {
       s.write("TALKTYPE.ZEM", kOneTalkType);
       s.write("USERS.ZEM", old_users(3));
       need(!hides_links(), "a link here is shown as the file it leads to");
       need(make_symlink("ACTION.ZEM", s.path("USERS.NEW")),
            "no symbolic links here");
     }},
    {"a USERS.ZEM that cannot be read (a directory)",
     [](const Scratch& s) { s.make_dir("USERS.ZEM"); }},
    {"another run holding the lock",
     [](const Scratch& s) { s.write("USERS.ZEM", previous_users(2, '?')); },
     other_run},
    {"a writable leftover USERS.NEW in a directory that forbids removing it",
     [](const Scratch& s) {
       s.write("USERS.ZEM", previous_users(2, '?'));
       s.write("USERS.NEW", "leftover");
     },
     unwritable},
    {"a 1.0x installation in a directory that forbids creating files",
     [](const Scratch& s) {
       sources(s);
       s.write("USERS.ZEM", old_user("ann", "Ann"));
     },
     unwritable},
    // The recognition by the records: each refusal and its runs with the
    // operator's word.
    {"an upgrade used since: a record lost its mark",
     [](const Scratch& s) {
       sources(s);
       Random r(38);
       const Bytes old = random_old_file(r, 13, UserMix{});
       Bytes upgraded = dated(converted(old), 2026, 12, 22);
       upgraded[2048 + 925] = '\0';
       s.write("USERS.OLD", old);
       s.write("USERS.ZEM", upgraded);
     }},
    {"a 1.0x file of whole 1024-byte records beside its sources",
     [](const Scratch& s) {
       sources(s);
       Random r(13);
       s.write("USERS.ZEM", random_old_file(r, 13, UserMix{}) + "ninebytes");
     }},
    {"a file whose layout no evidence decides",
     [](const Scratch& s) { s.write("USERS.ZEM", Bytes(1000, 'x')); }},
    {"1.80wb beside the sources and a 1.0x USERS.OLD of its own upgrade",
     [](const Scratch& s) {
       sources(s);
       Random r(80);
       s.write("USERS.OLD", random_old_file(r, 20, UserMix{}));
       s.write("USERS.ZEM", random_previous_file(r, 20, UserMix{}, "random"));
     }},
};

// The planned runs of c against its real runs, or a line that says why
// this system skips it.
void expect_real_runs(const Case& c) {
  try {
    const std::string planned = planned_runs(c);
    EXPECT_EQ(planned, real_runs(c)) << c.what;
  } catch (const CannotLayOut& no) {
    std::printf("skipped here: %s: %s\n", c.what, no.why);
  }
}

TEST(PlanRuns, AreTheRealRuns) {
  for (const Case& c : kCases)
    expect_real_runs(c);
}

// A filesystem of 24 MiB mounted on the directory: a user file of 9 MiB
// leaves too little room for its conversion.
std::shared_ptr<void> small_disk(const Scratch& s) {
  struct Disk {
    Scratch images;
    std::unique_ptr<Mounted> mounted;
  };
  auto d = std::make_shared<Disk>();
  d->mounted = std::make_unique<Mounted>(d->images, s.dir(), "ext4", 24);
  EXPECT_TRUE(d->mounted->ok());
  return d;
}

// The runs with each user stage's counter left out, from its start line
// to the line feed before its final message: the view's disk fills at
// the same block as the real one, but at which record cannot be foretold
// (metadata, preallocation, root's reserve).
std::string without_counters(std::string runs) {
  for (const std::string start :
       {"Converting old style USERS.ZEM:", "Converting USERS.ZEM:"})
    for (std::size_t at = runs.find(start); at != std::string::npos;
         at = runs.find(start, at + 1)) {
      const std::size_t from = at + start.size();
      const std::size_t to = runs.find("\\u000a", from);
      if (to != std::string::npos)
        runs.replace(from, to - from, "...");
    }
  return runs;
}

TEST(PlanRuns, AreTheRealRunsOnAFullDisk) {
  static const std::string why = cannot_mount_here();
  if (!why.empty())
    GTEST_SKIP() << why;
  for (bool old : {true, false}) {
    const Case c = {old ? "1.0x" : "1.80wb",
                    [old](const Scratch& s) {
                      if (old)
                        sources(s);
                      s.write("USERS.ZEM",
                              old ? old_users(9L * 1024 * 1024 / 787)
                                  : previous_users(9L * 1024, 'x'));
                    },
                    nullptr, small_disk};
    const std::string planned = planned_runs(c);
    EXPECT_NE(planned.find(old ? "Can't write USERS.NEW!!"
                               : "Can't write USERS.NEW!"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(without_counters(planned), without_counters(real_runs(c)))
        << c.what;
  }
}

// A memory filesystem on the directory, and a filler beside the
// installation that leaves free exactly room bytes.
std::shared_ptr<void> memory_disk(const Scratch& s) {
  struct Disk {
    Scratch images;
    std::unique_ptr<Mounted> mounted;
  };
  auto d = std::make_shared<Disk>();
  d->mounted = std::make_unique<Mounted>(d->images, s.dir(), "tmpfs", 4);
  need(d->mounted->ok(), "no memory filesystem can be mounted here");
  return d;
}

Stay leaving(std::uint64_t room) {
  return [room](const Scratch& s) -> std::shared_ptr<void> {
    const std::uint64_t free = fs::space(s.dir()).available;
    need(free >= room, "the disk is too small for the case");
    s.write("FILLER.BIN", Bytes(free - room, 'f'));
    need(fs::space(s.dir()).available == room,
         "this filesystem does not give its space back to the byte");
    return nullptr;
  };
}

// The plan's free space at the exact room the run needs, a block less and
// a block more: the plan and the run fill the disk alike. (A removal that
// gives blocks back cannot be held against the real run here: the pins
// that tell the files apart keep a removed file's blocks.)
TEST(PlanRuns, AreTheRealRunsAtTheEdgeOfTheDisk) {
  const LayOut lay_out = [](const Scratch& s) {
    s.write("USERS.ZEM", previous_users(40, 'x'));
  };
  std::uint64_t needed = 0;
  try {
    const Laid probe(Case{"probe", lay_out, nullptr, memory_disk});
    Outcome p = run_program(ZEMDUMP_EXE, probe.s.dir(),
                            {.args = {"--plan", "--json", probe.s.dir()}});
    const std::string key = "\"bytes_needed\":";
    needed = std::stoull(p.out.substr(p.out.find(key) + key.size()));
  } catch (const CannotLayOut& no) {
    GTEST_SKIP() << no.why;
  }
  ASSERT_GT(needed, 0u);
  for (long blocks : {-1L, 0L, 1L}) {
    const std::string what =
        "room for the run and " + std::to_string(blocks) + " blocks";
    const Case c = {what.c_str(), lay_out,
                    leaving(needed + static_cast<std::uint64_t>(blocks * 4096)),
                    memory_disk};
    try {
      const std::string planned = planned_runs(c);
      EXPECT_EQ(planned.find("Can't write USERS.NEW!") != std::string::npos,
                blocks < 0)
          << what << planned;
      EXPECT_EQ(without_counters(planned), without_counters(real_runs(c)))
          << what;
    } catch (const CannotLayOut& no) {
      std::printf("skipped here: %s: %s\n", what.c_str(), no.why);
    }
  }
}

// Installations made of random pieces, from a fixed seed.
TEST(PlanRuns, AreTheRealRunsOfRandomInstallations) {
  std::mt19937 random(32);
  for (int i = 0; i < 12; i++) {
    const unsigned pick = random();
    const long users = 1 + static_cast<long>(random() % 5);
    const Case c = {
        "random", [pick, users](const Scratch& s) {
          if (pick & 1)
            s.write("ACTION.ZEM", pick & 2 ? kTwoActions : lines(6, "tail"));
          if (pick & 4)
            s.write("TALKTYPE.ZEM", kOneTalkType);
          if (pick & 8)
            s.write("ACTIONS.ZEM", "NORMAL\nold\n");
          switch ((pick >> 4) % 4) {
            case 0:
              s.write("USERS.ZEM", old_users(users) + (pick & 64 ? "ab" : ""));
              break;
            case 1:
              s.write("USERS.ZEM", previous_users(users, '?'));
              break;
            case 2:
              s.write("USERS.ZEM", old_user("", "Gone") + old_users(users));
              break;
            default:
              break;
          }
          if (pick & 128)
            s.write("USERS.OLD", "older");
          if (pick & 256)
            s.write("USERS.NEW", "leftover");
          if (pick & 512)
            s.write("ACTIONS.NEW", "in the way");
        }};
    EXPECT_EQ(planned_runs(c), real_runs(c)) << "pick " << pick;
  }
}

}  // namespace

namespace {

// The first lines of a plan that decide, up to the counts.
std::string first_screen(const LayOut& lay_out, int* status) {
  Scratch s;
  lay_out(s);
  Outcome p = run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", s.dir()}});
  expect_screen(p, true, s.dir());
  *status = p.status;
  const std::size_t from = p.out.find("State:");
  return p.out.substr(from, p.out.find("Counts:") - from);
}

// The command at this system's shell that renames from to to.
std::string renaming(const char* from, const char* to) {
  char line[128];
  std::snprintf(line, sizeof line, os::kRenameCommand, from, to);
  return line;
}

// The installations the plan once told wrong, as an operator reads them
// first: the state, the blockers with what clears them, and each run.
TEST(PlanRuns, TellFirstWhatTheRunsDo) {
  const struct {
    const char* what;
    LayOut lay_out;
    int status;
    std::string screen;
  } cases[] = {
      {"an empty USERS.ZEM beside the sources",
       [](const Scratch& s) {
         sources(s);
         s.write("USERS.ZEM", "");
       },
       0,
       "State: ready; run oldtocur\n"
       "USERS.ZEM: layout unknown\n"
       "Blockers: none\n"
       "Run oldtocur: status 0; the users swapped in; ACTIONS.ZEM built with "
       "3 entries\n"},
      {"an existing ACTIONS.ZEM and no ACTION.ZEM",
       [](const Scratch& s) {
         s.write("ACTIONS.ZEM", "NORMAL\nold\n");
         s.write("USERS.ZEM", old_user("ann", "Ann"));
       },
       1,
       "State: blocked; run oldtocur\n"
       "USERS.ZEM: ZEM 1.0x user file (d: its length is whole records of "
       "exactly one of\n"
       "  the two sizes)\n"
       "Blockers: 1\n"
       "  after \"y\", \"Can't open ACTION.ZEM!!\": the catalogue will not be "
       "whole: put\n"
       "    ACTION.ZEM in this directory, or answer \"n\" to keep "
       "ACTIONS.ZEM\n"
       "Run oldtocur, answer \"y\": status 1; the users swapped in; "
       "ACTIONS.ZEM replaced\n"
       "  by an empty catalogue\n"
       "Run oldtocur, answer \"n\": status 0; the users swapped in; "
       "ACTIONS.ZEM kept\n"},
      {"a file whose layout no evidence decides",
       [](const Scratch& s) { s.write("USERS.ZEM", Bytes(1000, 'x')); }, 3,
       "State: uncertain; run no program\n"
       "USERS.ZEM: ZEM 1.0x user file (e: a guess from its length alone)\n"
       "Blockers: 1\n"
       "  \"The layout of USERS.ZEM cannot be told (e: its length alone, "
       "which fits both\n"
       "    sizes or neither): its first records read as users in 1 of 1 as "
       "ZEM v1.0x\n"
       "    records and in 0 of 0 as ZEM v1.80wb records; look with zemdump "
       "--layout,\n"
       "    then run OLDTOCUR --layout=1.0x or PRVTOCUR --layout=1.80wb!!\": "
       "look with\n"
       "    zemdump --layout=1.0x USERS.ZEM\n"
       "    and\n"
       "    zemdump --layout=1.80wb USERS.ZEM\n"
       "    then run the program whose layout reads right with its --layout "
       "(the runs\n"
       "    below show what each does)\n"
       "Run oldtocur: status 1; the users not swapped in\n"
       "Run prvtocur: status 1; the users not swapped in\n"
       "Run oldtocur --layout=1.0x: status 1; the users swapped in; "
       "ACTIONS.ZEM built\n"
       "  with an empty catalogue\n"
       "Run prvtocur --layout=1.80wb: status 0; the users swapped in\n"},
      {"ACTIONS.NEW a directory",
       [](const Scratch& s) {
         sources(s);
         s.make_dir("ACTIONS.NEW");
         s.write("USERS.ZEM", old_user("ann", "Ann"));
       },
       1,
       "State: blocked; run oldtocur\n"
       "USERS.ZEM: ZEM 1.0x user file (d: its length is whole records of "
       "exactly one of\n"
       "  the two sizes)\n"
       "Blockers: 1\n"
       "  \"Can't open ACTIONS.ZEM!!\": ACTIONS.NEW is in the way (a file of "
       "the\n"
       "    operator's, or what a run cut short left; look at it first): "
       "clear it with\n"
       "    " +
           renaming("ACTIONS.NEW", "ACTIONS.NEW.saved") +
           "\n"
           "Run oldtocur: status 1; the users swapped in; no ACTIONS.ZEM "
           "built\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(first_screen(c.lay_out, &status), console(c.screen)) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

}  // namespace

namespace {

// Links among the fixed names, a chain of each depth the names allow: the
// plan follows each as far as the system does.
TEST(PlanRuns, AreTheRealRunsThroughAChainOfLinksOfEachDepth) {
  static const char* const chain[] = {
      "TALKTYPE.ZEM", "USERS.OLD", "ACTIONS.NEW", "USERS.NEW", "ACTIONS.ZEM"};
  for (std::size_t depth = 1; depth <= std::size(chain); depth++) {
    const std::string what =
        "a chain of " + std::to_string(depth) + " links to ACTION.ZEM";
    const Case c = {
        what.c_str(), [depth](const Scratch& s) {
          sources(s);
          s.write("USERS.ZEM", old_users(3));
          std::filesystem::remove(s.path("TALKTYPE.ZEM"));
          for (std::size_t i = 0; i < depth; i++)
            need(make_symlink(i + 1 < depth ? chain[i + 1] : "ACTION.ZEM",
                              s.path(chain[i])),
                 "no symbolic links here");
        }};
    expect_real_runs(c);
  }
}

}  // namespace
