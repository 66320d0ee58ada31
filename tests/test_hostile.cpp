// Both programs in directories that an attacker or an unlucky operator
// prepared: links among the fixed names and out of the directory, FIFOs
// and devices, closed standard descriptors, an odd umask, files of another
// account, and two runs at once. Whatever the directory, the original
// users stay whole in a regular file, nothing outside the directory
// changes, the run does not hang, and no run claims a success it did not
// have.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "harness.h"
#include "installation.h"
#include "os.h"
#include "stream.h"
#include "userstage.h"

namespace {

namespace fs = std::filesystem;

const char kOutside[] = "a file outside the directory";

Bytes users_of(bool old, long n) {
  Bytes b;
  for (long i = 0; i < n; i++) {
    std::string name = "user" + std::to_string(i);
    if (old)
      b += old_user(name, "Name " + name, 'f');
  }
  return old ? b : previous_users(n, 'x');
}

void install(bool old, const Scratch& s, long users) {
  if (old) {
    s.write("ACTION.ZEM", kTwoActions);
    s.write("TALKTYPE.ZEM", kOneTalkType);
  }
  s.write("USERS.ZEM", users_of(old, users));
}

const char* exe(bool old) {
  return old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE;
}

// USERS.ZEM as a clean run of the program leaves it.
const Bytes& converted(bool old, long users) {
  static std::map<std::pair<bool, long>, Bytes> done;
  auto key = std::make_pair(old, users);
  if (!done.count(key)) {
    Scratch s;
    install(old, s, users);
    Outcome r = run_program(exe(old), s.dir(), {.env = {kProbeDate}});
    EXPECT_EQ(r.status, 0);
    done[key] = s.read("USERS.ZEM");
  }
  return done[key];
}

bool regular(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// Every name and its bytes, for the directory outside.
std::map<std::string, Bytes> contents(const Scratch& s) {
  std::map<std::string, Bytes> m;
  for (const auto& n : s.names())
    m[n] = s.read(n);
  return m;
}

// A layout step: false when this system cannot make it.
using Layout = std::function<bool(const Scratch& s, const Scratch& outside)>;

struct Hostile {
  const char* what;
  bool old;  // oldtocur, else prvtocur
  Layout lay_out;
  std::string console;  // after the banner; not checked when closed
  int status;
  RunOptions run{};
  long users = 3;
  bool users_here = true;  // the original users are in the directory
  std::function<void(const Scratch&)> after{};
};

Layout hard_link(const char* target, const char* name) {
  return [=](const Scratch& s, const Scratch&) {
    return make_hardlink(s.path(target), s.path(name));
  };
}

Layout sym_link(const char* target, const char* name) {
  return [=](const Scratch& s, const Scratch&) {
    return make_symlink(target, s.path(name));
  };
}

Layout link_out(const char* name, bool hard) {
  return [=](const Scratch& s, const Scratch& outside) {
    std::string to = outside.path("anything");
    return hard ? make_hardlink(to, s.path(name))
                : make_symlink(to, s.path(name));
  };
}

Layout fifo(const char* name) {
  return [=](const Scratch& s, const Scratch&) {
    std::error_code ec;
    fs::remove(s.path(name), ec);
    return make_fifo(s.path(name));
  };
}

// USERS.ZEM becomes the backup, and the live name a link to it.
Layout backup_put_back_as_link() {
  return [](const Scratch& s, const Scratch&) {
    fs::rename(s.path("USERS.ZEM"), s.path("USERS.OLD"));
    return make_symlink("USERS.OLD", s.path("USERS.ZEM"));
  };
}

// The users moved to name, and USERS.ZEM a link to them there.
Layout users_under(const char* name, bool hard) {
  return [=](const Scratch& s, const Scratch&) {
    fs::rename(s.path("USERS.ZEM"), s.path(name));
    return hard ? make_hardlink(s.path(name), s.path("USERS.ZEM"))
                : make_symlink(name, s.path("USERS.ZEM"));
  };
}

Layout nothing() {
  return [](const Scratch&, const Scratch&) { return true; };
}

void check_invariants(const Hostile& c, const Scratch& s, const Outcome& r,
                      const Bytes& users) {
  if (c.users_here) {
    bool kept =
        (regular(s.path("USERS.ZEM")) && s.read("USERS.ZEM") == users) ||
        (regular(s.path("USERS.OLD")) && s.read("USERS.OLD") == users);
    EXPECT_TRUE(kept) << c.what << ": the original users are lost";
  }
  bool done = r.out.find("All Done!") != std::string::npos;
  if (done && r.status == 0) {
    EXPECT_TRUE(regular(s.path("USERS.ZEM"))) << c.what;
    EXPECT_EQ(s.read("USERS.ZEM"), converted(c.old, c.users))
        << c.what << ": success claimed without the converted users";
  }
  EXPECT_EQ(r.signal, 0) << c.what << ": ended by a signal (a hang?)";
}

TEST(HostileDirectories, KeepEveryUserAndClaimNoFalseSuccess) {
  const std::string o_users = "Converting old style USERS.ZEM:  0    ";
  const std::string o_cat = catalogue_console(2, 1);
  const std::string o_done = users_console(3) + swap_console(false);
  const std::string o_blocked =
      users_console(3) + swap_console(false, true, true);
  const std::string o_kept_cat =
      "\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n"
      "\nCan't open ACTIONS.ZEM!!\n\n";
  const std::string o_actions_only =
      "\nBuilding ACTIONS.ZEM...\n"
      "\nConverting old style ACTION.ZEM  :  0    " +
      counter_steps(1, 2) + "\b\b\b\b\b2 Actions converted.\n";
  const std::string p_done = prv_users_console(3) + swap_console(false);
  const std::string p_blocked =
      prv_users_console(3) + swap_console(false, true, true);
  const RunOptions yes = {.input = "y"};
  const bool hidden = hides_links();
  const Hostile cases[] = {
      // Links among the fixed names, and out of the directory.
      {"oldtocur: USERS.NEW a hard link to USERS.ZEM", true,
       hard_link("USERS.ZEM", "USERS.NEW"),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n", 1},
      {"oldtocur: USERS.NEW a symbolic link to USERS.ZEM", true,
       sym_link("USERS.ZEM", "USERS.NEW"),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n", 1},
      {"oldtocur: USERS.NEW a symbolic link out of the directory", true,
       link_out("USERS.NEW", false),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n", 1},
      {"oldtocur: USERS.ZEM a symbolic link to the backup", true,
       backup_put_back_as_link(), o_cat + o_blocked, 1},
      {"oldtocur: USERS.OLD a hard link to USERS.ZEM", true,
       hard_link("USERS.ZEM", "USERS.OLD"), o_cat + o_blocked, 1},
      {"oldtocur: ACTIONS.ZEM a symbolic link out of the directory", true,
       link_out("ACTIONS.ZEM", false), o_kept_cat + o_done, 1, yes},
      {"oldtocur: ACTIONS.ZEM a hard link out of the directory", true,
       link_out("ACTIONS.ZEM", true), o_kept_cat + o_done, 1, yes},
      {"prvtocur: USERS.NEW a hard link to USERS.ZEM", false,
       hard_link("USERS.ZEM", "USERS.NEW"), "\nCan't open USERS.NEW!\n\n", 1},
      {"prvtocur: USERS.NEW a symbolic link to USERS.ZEM", false,
       sym_link("USERS.ZEM", "USERS.NEW"), "\nCan't open USERS.NEW!\n\n", 1},
      {"prvtocur: USERS.NEW a symbolic link out of the directory", false,
       link_out("USERS.NEW", false), "\nCan't open USERS.NEW!\n\n", 1},
      {"prvtocur: USERS.ZEM a symbolic link to the backup", false,
       backup_put_back_as_link(), p_blocked, 1},
      {"prvtocur: USERS.OLD a hard link to USERS.ZEM", false,
       hard_link("USERS.ZEM", "USERS.OLD"), p_blocked, 1},
      // An output that is the input under another name is never emptied.
      {"oldtocur: USERS.ZEM a symbolic link to USERS.NEW",
       true,
       users_under("USERS.NEW", false),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n",
       1,
       {},
       3,
       false,
       [](const Scratch& s) {
         EXPECT_EQ(s.read("USERS.NEW"), users_of(true, 3));
       }},
      {"oldtocur: USERS.ZEM a hard link of USERS.NEW", true,
       users_under("USERS.NEW", true),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n", 1},
      {"prvtocur: USERS.ZEM a symbolic link to USERS.NEW",
       false,
       users_under("USERS.NEW", false),
       "\nCan't open USERS.NEW!\n\n",
       1,
       {},
       3,
       false,
       [](const Scratch& s) {
         EXPECT_EQ(s.read("USERS.NEW"), users_of(false, 3));
       }},
      {"prvtocur: USERS.ZEM a hard link of USERS.NEW", false,
       users_under("USERS.NEW", true), "\nCan't open USERS.NEW!\n\n", 1},
      // Where links are hidden, a rename would move ACTIONS.ZEM itself.
      {"oldtocur: USERS.ZEM a symbolic link to ACTIONS.ZEM, and y", true,
       users_under("ACTIONS.ZEM", false),
       o_kept_cat + (hidden ? o_blocked : o_done), 1, yes, 3, false,
       [](const Scratch& s) {
         EXPECT_EQ(s.read("ACTIONS.ZEM"), users_of(true, 3));
       }},
      {"oldtocur: USERS.ZEM a hard link of ACTIONS.ZEM, and y", true,
       users_under("ACTIONS.ZEM", true), o_kept_cat + o_done, 1, yes, 3, false,
       [](const Scratch& s) {
         EXPECT_EQ(s.read("ACTIONS.ZEM"), users_of(true, 3));
       }},
      // FIFOs and devices, which must not make a run wait.
      {"oldtocur: USERS.ZEM a FIFO",
       true,
       fifo("USERS.ZEM"),
       o_cat + o_users + "\nCan't open USERS.ZEM!!\n\n",
       1,
       {},
       3,
       false},
      {"oldtocur: USERS.NEW a FIFO", true, fifo("USERS.NEW"),
       o_cat + o_users + "\nCan't open USERS.NEW!!\n\n", 1},
      {"oldtocur: ACTION.ZEM a FIFO", true, fifo("ACTION.ZEM"),
       "\nBuilding ACTIONS.ZEM...\n\nCan't open ACTION.ZEM!!\n\n" + o_done, 1},
      {"oldtocur: TALKTYPE.ZEM a FIFO", true, fifo("TALKTYPE.ZEM"),
       o_actions_only + "\nCan't open TALKTYPE.ZEM!!\n\n" + o_done, 1},
      {"oldtocur: ACTIONS.ZEM a FIFO", true, fifo("ACTIONS.ZEM"),
       o_kept_cat + o_done, 1, yes},
      {"prvtocur: USERS.ZEM a FIFO",
       false,
       fifo("USERS.ZEM"),
       "\nCan't open USERS.ZEM!\n\n",
       1,
       {},
       3,
       false},
      {"prvtocur: USERS.NEW a FIFO", false, fifo("USERS.NEW"),
       "\nCan't open USERS.NEW!\n\n", 1},
      {"oldtocur: USERS.ZEM a link to a device",
       true,
       [](const Scratch& s, const Scratch&) {
         fs::remove(s.path("USERS.ZEM"));
         return make_symlink("/dev/zero", s.path("USERS.ZEM"));
       },
       o_cat + o_users + "\nCan't open USERS.ZEM!!\n\n",
       1,
       {},
       3,
       false},
      {"prvtocur: USERS.ZEM a link to a device",
       false,
       [](const Scratch& s, const Scratch&) {
         fs::remove(s.path("USERS.ZEM"));
         return make_symlink("/dev/zero", s.path("USERS.ZEM"));
       },
       "\nCan't open USERS.ZEM!\n\n",
       1,
       {},
       3,
       false},
      // Enough users that the console text passes the stdio buffer.
      {"oldtocur: started with descriptors 0-2 closed",
       true,
       nothing(),
       "",
       0,
       {.closed_standard = true},
       2000},
      {"prvtocur: started with descriptors 0-2 closed",
       false,
       nothing(),
       "",
       0,
       {.closed_standard = true},
       2000},
      // An umask that leaves the owner no write bit.
      {"oldtocur: umask 0277",
       true,
       nothing(),
       o_cat + o_done,
       0,
       {.umask = 0277},
       3,
       true,
       [](const Scratch& s) {
         EXPECT_EQ(file_mode(s.path("ACTIONS.ZEM")),
                   file_mode(s.path("ACTION.ZEM")));
         EXPECT_EQ(file_mode(s.path("USERS.ZEM")),
                   file_mode(s.path("USERS.OLD")));
       }},
      {"prvtocur: umask 0277",
       false,
       nothing(),
       p_done,
       0,
       {.umask = 0277},
       3,
       true,
       [](const Scratch& s) {
         EXPECT_EQ(file_mode(s.path("USERS.ZEM")),
                   file_mode(s.path("USERS.OLD")));
       }},
  };
  // Standard error of each case that fails, by its what: the file and
  // why, as the failure line of the console is followed.
  const std::string link = "it is a symbolic link";
  const std::string linked = "it has a second hard link";
  const std::string special =
      "it is not a plain file but a FIFO, a device or a socket";
  const std::string read =
      "it is a file that this run reads, under another name";
  const std::string old_is_users =
      "not renamed, for USERS.OLD is a file this run converted or wrote, "
      "under another name";
  const std::string blocked = reason_line("USERS.ZEM", old_is_users) +
                              reason_line("USERS.NEW", old_is_users);
  std::map<std::string, std::string> reasons;
  for (const char* p : {"oldtocur: ", "prvtocur: "}) {
    const std::string of = p;
    reasons[of + "USERS.NEW a hard link to USERS.ZEM"] =
        reason_line("USERS.NEW", linked);
    reasons[of + "USERS.NEW a symbolic link to USERS.ZEM"] =
        reason_line("USERS.NEW", link);
    reasons[of + "USERS.NEW a symbolic link out of the directory"] =
        reason_line("USERS.NEW", link);
    reasons[of + "USERS.ZEM a symbolic link to the backup"] = blocked;
    reasons[of + "USERS.OLD a hard link to USERS.ZEM"] = blocked;
    reasons[of + "USERS.ZEM a symbolic link to USERS.NEW"] =
        reason_line("USERS.NEW", read);
    reasons[of + "USERS.ZEM a hard link of USERS.NEW"] =
        reason_line("USERS.NEW", linked);
    for (const char* name : {"USERS.ZEM", "USERS.NEW"})
      reasons[of + name + " a FIFO"] = reason_line(name, special);
    reasons[of + "USERS.ZEM a link to a device"] =
        reason_line("USERS.ZEM", special);
  }
  reasons["oldtocur: ACTIONS.ZEM a symbolic link out of the directory"] =
      reason_line("ACTIONS.ZEM", link);
  reasons["oldtocur: ACTIONS.ZEM a hard link out of the directory"] =
      reason_line("ACTIONS.ZEM", linked);
  // Where links are hidden, the swap meets USERS.ZEM as a link.
  reasons["oldtocur: USERS.ZEM a symbolic link to ACTIONS.ZEM, and y"] =
      reason_line("ACTIONS.ZEM", read) +
      (hidden
           ? reason_line("USERS.ZEM",
                         "cannot be renamed to USERS.OLD: " + link) +
                 reason_line("USERS.NEW",
                             "cannot be renamed to USERS.ZEM: " + taken_words())
           : "");
  reasons["oldtocur: USERS.ZEM a hard link of ACTIONS.ZEM, and y"] =
      reason_line("ACTIONS.ZEM", linked);
  for (const char* name : {"ACTION.ZEM", "TALKTYPE.ZEM", "ACTIONS.ZEM"})
    reasons[std::string("oldtocur: ") + name + " a FIFO"] =
        reason_line(name, special);
  for (const auto& c : cases) {
    Scratch s, outside;
    install(c.old, s, c.users);
    outside.write("anything", kOutside);
    if (!c.lay_out(s, outside))
      continue;  // not on this system
    if (c.run.closed_standard && console_uses_crlf())
      continue;
    if (c.run.umask >= 0 && console_uses_crlf())
      continue;
    const Bytes users = users_of(c.old, c.users);
    const auto before = contents(outside);
    RunOptions o = c.run;
    o.env = {kProbeDate};
    o.timeout = 10;
    auto start = std::chrono::steady_clock::now();
    Outcome r = run_program(exe(c.old), s.dir(), o);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (!c.run.closed_standard) {
      const std::string banner = c.old ? kOldBanner : kPrvBanner;
      EXPECT_EQ(visible(r.out), visible(console(banner + c.console))) << c.what;
      EXPECT_EQ(r.err, reasons[c.what]) << c.what;
    }
    EXPECT_EQ(contents(outside), before) << c.what;
    check_invariants(c, s, r, users);
    if (c.after)
      c.after(s);
  }
}

// Run as root in root's directory on the files of another account: the
// new users keep the owner, group and permission bits of the users they
// replace, so that the service that owned them can still write them.
TEST(HostileDirectories, TheUsersKeepTheirOwnerAndMode) {
  for (bool old : {true, false}) {
    Scratch s;
    install(old, s, 3);
    if (!give_away(s.path("USERS.ZEM"), 0640))
      GTEST_SKIP() << "only root can give files to another account";
    Outcome r = run_program(exe(old), s.dir(), {.env = {kProbeDate}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.read("USERS.ZEM"), converted(old, 3));
    EXPECT_EQ(owner_of(s.path("USERS.ZEM")), "65534:65534");
    EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640);
  }
}

// Two runs started together (a double click, a retry): one upgrades, the
// other stops at once and changes nothing.
TEST(HostileDirectories, OneRunAtATime) {
  const long most = 32767;
  for (bool old : {true, false}) {
    const Bytes users = users_of(old, most);
    const Bytes& want = converted(old, most);
    for (int round = 0; round < 2; round++) {
      Scratch s;
      install(old, s, most);
      Outcome a, b;
      std::thread first([&] {
        a = run_program(exe(old), s.dir(),
                        {.env = {kProbeDate}, .timeout = 60});
      });
      std::thread second([&] {
        b = run_program(exe(old), s.dir(),
                        {.env = {kProbeDate}, .timeout = 60});
      });
      first.join();
      second.join();
      // The other run meets the lock; on a machine so loaded that it starts
      // only after the first has finished, it meets the upgraded file.
      const std::string banner = old ? kOldBanner : kPrvBanner;
      const char* bang = old ? "!!" : "!";
      const std::string busy =
          console(banner + "\nAnother upgrade is running in this directory" +
                  bang + "\n\n");
      const std::string upgraded = console(
          banner + "\nUSERS.ZEM is already a ZEM v1.81wb user file (a: " +
          (old ? "its records are OLDTOCUR's conversion of USERS.OLD"
               : "its records are PRVTOCUR's widening of USERS.OLD") +
          ")" + bang + "\n\n");
      int done = (a.out.find("All Done!") != std::string::npos) +
                 (b.out.find("All Done!") != std::string::npos);
      EXPECT_EQ(done, 1) << (old ? "oldtocur" : "prvtocur");
      const bool a_lost = a.out == busy || a.out == upgraded;
      const Outcome& loser = a_lost ? a : b;
      const Outcome& winner = a_lost ? b : a;
      EXPECT_TRUE(loser.out == busy || loser.out == upgraded)
          << visible(loser.out);
      EXPECT_EQ(loser.status, 1);
      EXPECT_EQ(winner.status, 0);
      EXPECT_EQ(s.read("USERS.ZEM"), want);
      EXPECT_EQ(s.read("USERS.OLD"), users);
      EXPECT_FALSE(s.has("USERS.NEW"));
    }
  }
}

// A second run, or one beside another, changes nothing: every file is as
// it was, and the status is 1.
TEST(HostileDirectories, ASecondRunChangesNothing) {
  auto upgraded = [](bool old, long users, std::size_t touch) {
    return [=](const Scratch& s, const Scratch&) {
      Bytes b = converted(old, users);
      b[touch] = 'z';  // a second half ZEM 1.81wb has written
      s.write("USERS.OLD", s.read("USERS.ZEM"));
      s.write("USERS.ZEM", b);
      return true;
    };
  };
  auto emptied = [](const Scratch& s, const Scratch&) {
    s.write("USERS.OLD", s.read("USERS.ZEM"));
    s.write("USERS.ZEM", "");
    return true;
  };
  // The test itself holds a lock, as another run would.
  auto dir_locked = [](const Scratch& s, const Scratch&) {
    InDir here(s.dir());
    return os::lock_directory() == os::Lock::held;  // until the end
  };
  auto users_locked = [](const Scratch& s, const Scratch&) {
    InStream in;
    return in.open(s.path("USERS.ZEM").c_str()) &&
           os::lock_file(in.handle()) == os::Lock::held;
  };
  auto both = [](Layout a, Layout b) {
    return
        [=](const Scratch& s, const Scratch& o) { return a(s, o) && b(s, o); };
  };
  const std::string upgraded_msg =
      "\nUSERS.ZEM is already a ZEM v1.81wb user file";
  const std::string by_old =
      upgraded_msg + " (a: its records are OLDTOCUR's conversion of USERS.OLD)";
  const std::string by_prv =
      upgraded_msg + " (a: its records are PRVTOCUR's widening of USERS.OLD)";
  const std::string busy = "\nAnother upgrade is running in this directory";
  const RunOptions no_dir_lock = {.env = {"ZEMTEST_FAULT=lock:1"}};
  const RunOptions no_lock = {.env = {"ZEMTEST_FAULT=lock:1+"}};
  const struct {
    const char* what;
    bool old;
    Layout lay_out;
    std::string console;  // after the banner, before the bang
    RunOptions run = {};
    long users = 3;
  } cases[] = {
      {"oldtocur: upgraded, a second half written", true,
       upgraded(true, 3, 2048 + 1500), by_old},
      {"prvtocur: upgraded, a second half written", false,
       upgraded(false, 3, 1500), by_prv},
      {"oldtocur: upgraded, more records than a 1.0x file may hold",
       true,
       upgraded(true, 12600, 1500),
       by_old,
       {},
       12600},
      {"prvtocur: upgraded, more records than a 1.80wb file may hold",
       false,
       upgraded(false, 16400, 1500),
       by_prv,
       {},
       16400},
      {"oldtocur: an empty USERS.ZEM beside USERS.OLD", true, emptied,
       upgraded_msg},
      {"prvtocur: an empty USERS.ZEM beside USERS.OLD", false, emptied,
       upgraded_msg},
      {"oldtocur: the directory locked, USERS.ZEM upgraded", true,
       both(upgraded(true, 3, 1500), dir_locked), busy},
      {"prvtocur: the directory locked, USERS.ZEM upgraded", false,
       both(upgraded(false, 3, 1500), dir_locked), busy},
      {"oldtocur: USERS.ZEM locked, the directory not to be locked", true,
       users_locked, busy, no_dir_lock},
      {"prvtocur: USERS.ZEM locked, the directory not to be locked", false,
       users_locked, busy, no_dir_lock},
      {"oldtocur: neither lock to be had", true, nothing(),
       "\nCan't lock this directory against another upgrade: the directory "
       "cannot be read, and USERS.ZEM gives no lock",
       no_lock},
      {"prvtocur: neither lock to be had", false, nothing(),
       "\nCan't lock this directory against another upgrade: the directory "
       "cannot be read, and USERS.ZEM gives no lock",
       no_lock},
  };
  for (const auto& c : cases) {
    Scratch s, outside;
    install(c.old, s, c.users);
    if (!c.lay_out(s, outside))
      continue;  // not on this system
    if (!c.run.env.empty() && console_uses_crlf())
      continue;  // the lock's seam is the Linux one's
    const auto before = contents(s);
    RunOptions o = c.run;
    o.env.push_back(kProbeDate);
    Outcome r = run_program(exe(c.old), s.dir(), o);
    const std::string banner = c.old ? kOldBanner : kPrvBanner;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(visible(r.out), visible(console(banner + c.console +
                                              (c.old ? "!!" : "!") + "\n\n")))
        << c.what;
    EXPECT_TRUE(contents(s) == before) << c.what << ": a file changed";
  }
}

// In a directory the runner may enter but not read, the directory cannot
// be locked: the lock on USERS.ZEM alone keeps the second run out.
TEST(HostileDirectories, TwoRunsExcludeEachOtherInADirectoryTheyCannotRead) {
  Scratch s;
  if (file_mode(s.dir()) < 0)
    GTEST_SKIP() << "no directory modes on this system";
  install(false, s, 3);
  InStream in;
  ASSERT_TRUE(in.open(s.path("USERS.ZEM").c_str()));
  ASSERT_EQ(os::lock_file(in.handle()), os::Lock::held);
  DirectoryMode unreadable_dir(s.dir(), 0300);
  std::error_code unreadable;
  fs::directory_iterator look(s.dir(), unreadable);
  if (!unreadable)
    GTEST_SKIP() << "the runner reads any directory (root): the mode cannot "
                    "keep it out";
  Outcome r = run_program(PRVTOCUR_EXE, s.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      visible(r.out),
      visible(console(std::string(kPrvBanner) +
                      "\nAnother upgrade is running in this directory!\n\n")));

  // Alone, a run there completes: the lock on USERS.ZEM holds, and the
  // new names are made durable through the filesystem of the directory.
  Scratch t;
  install(false, t, 3);
  std::optional<DirectoryMode> unreadable_too(std::in_place, t.dir(), 0300);
  Outcome alone = run_program(PRVTOCUR_EXE, t.dir());
  EXPECT_EQ(alone.status, 0) << visible(alone.out);
  EXPECT_EQ(visible(alone.out),
            visible(console(std::string(kPrvBanner) + prv_users_console(3) +
                            swap_console(false))));
  unreadable_too.reset();
  EXPECT_EQ(t.read("USERS.ZEM"), converted(false, 3));
}

// A console that has gone (standard output a pipe whose reader ended)
// stops no run midway: each completes, and USERS.ZEM is the converted
// file.
TEST(HostileDirectories, AConsoleThatWentAwayStopsNothing) {
  if (!output_faults())
    GTEST_SKIP() << "no closed pipe as output on this system";
  for (bool old : {true, false})
    for (long n : {1L, 40L, 700L, 3000L}) {
      Scratch s;
      install(old, s, n);
      Outcome r =
          run_program(exe(old), s.dir(),
                      {.env = {kProbeDate}, .output = Output::closed_pipe});
      EXPECT_EQ(r.signal, 0) << old << " " << n;
      EXPECT_EQ(r.status, 0) << old << " " << n;
      EXPECT_EQ(s.read("USERS.ZEM"), converted(old, n)) << old << " " << n;
      EXPECT_EQ(s.read("USERS.OLD"), users_of(old, n)) << old << " " << n;
      EXPECT_FALSE(s.has("USERS.NEW"));
    }
}

// A 1.80wb file whose records all hold the mark, in any number, is no
// upgraded file: read in 2048-byte steps its second halves hold the mark
// too.
// Another process makes USERS.ZEM shrink or grow while the run converts
// it (once the first records are written out, before the rest is read):
// the run converts exactly what a run on the file as it then is converts,
// with the watch and where the watch is refused; grown past the limit, it
// stops and changes nothing.
TEST(HostileDirectories, AUserFileChangedMidRunIsTakenAsItThenIs) {
  const long users = 100;
  for (bool old : {true, false}) {
    const long size = old ? 787 : 1024;
    for (long to : {40L, 150L, kMostUsers + 1}) {
      for (const char* watch : {"", "watch:1"}) {
        std::string what = std::string(old ? "oldtocur" : "prvtocur") + " to " +
                           std::to_string(to) + " records" +
                           (*watch ? ", watch refused" : "");
        auto lay_out = [&](const Scratch& s) {
          install(old, s, users);
          s.write("ACTIONS.ZEM", "kept");
        };
        Scratch s;
        lay_out(s);
        std::vector<std::string> env = {
            kProbeDate, "ZEMTEST_CHANGE=write:1:" + std::to_string(to * size)};
        if (*watch)
          env.push_back("ZEMTEST_FAULT=" + std::string(watch));
        Outcome r = run_program(exe(old), s.dir(), {.input = "n", .env = env});
        // As the other process leaves it: its own records once more.
        const Bytes was = users_of(old, users);
        Bytes changed(static_cast<std::size_t>(to * size), '\0');
        for (std::size_t i = 0; i < changed.size(); i++)
          changed[i] = was[i % was.size()];
        if (to > kMostUsers) {
          EXPECT_EQ(r.status, 1) << what;
          EXPECT_EQ(s.read("USERS.ZEM"), changed) << what;
          EXPECT_FALSE(s.has("USERS.NEW")) << what;
          continue;
        }
        Scratch clean;
        lay_out(clean);
        clean.write("USERS.ZEM", changed);
        Outcome c = run_program(exe(old), clean.dir(),
                                {.input = "n", .env = {kProbeDate}});
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(visible(r.out), visible(c.out)) << what;
        EXPECT_EQ(s.read("USERS.ZEM"), clean.read("USERS.ZEM")) << what;
        EXPECT_EQ(s.read("USERS.OLD"), changed) << what;
      }
    }
  }
}

// USERS.ZEM a link to users kept outside the directory. A rename moves the
// link itself: the run completes, USERS.OLD is the link, and the file
// outside stays as it was. Where the system hides the link (Wine), a
// rename would move the file outside into the directory instead: the swap
// refuses, and the plan says so before.
TEST(HostileDirectories, UsersLinkedFromOutsideStayOutside) {
  for (bool old : {true, false}) {
    Scratch s, outside;
    install(old, s, 3);
    const Bytes users = users_of(old, 3);
    outside.write("USERS.ZEM", users);
    fs::remove(s.path("USERS.ZEM"));
    if (!make_symlink(outside.path("USERS.ZEM"), s.path("USERS.ZEM")))
      GTEST_SKIP() << "no symbolic links here";
    const std::string what = old ? "oldtocur" : "prvtocur";
    Outcome plan =
        run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--plan", "--json", "."}});
    Outcome r = run_program(exe(old), s.dir(), {.env = {kProbeDate}});
    const bool hidden = hides_links();
    const std::string before_swap =
        old ? catalogue_console(2, 1) + users_console(3) : prv_users_console(3);
    EXPECT_EQ(visible(r.out),
              visible(console((old ? kOldBanner : kPrvBanner) + before_swap +
                              swap_console(false, hidden, hidden))))
        << what;
    EXPECT_EQ(r.status, hidden ? 1 : 0) << what;
    EXPECT_EQ(outside.names(), (std::vector<std::string>{"USERS.ZEM"})) << what;
    EXPECT_EQ(outside.read("USERS.ZEM"), users) << what;
    if (hidden) {
      EXPECT_EQ(s.read("USERS.ZEM"), users) << what;
      EXPECT_EQ(s.read("USERS.NEW"), converted(old, 3)) << what;
      EXPECT_NE(plan.out.find("\"\\\"Renaming USERS.ZEM to USERS.OLD...Can't "
                              "do!\\\": USERS.ZEM cannot be renamed (a link "
                              "this system follows"),
                std::string::npos)
          << what << plan.out;
    } else {
      EXPECT_EQ(s.read("USERS.ZEM"), converted(old, 3)) << what;
      EXPECT_EQ(s.read("USERS.OLD"), users) << what;
      EXPECT_NE(plan.out.find("\"blockers\":[]"), std::string::npos)
          << what << plan.out;
    }
  }
}

// A source that is a dangling link to one of the run's outputs would lead,
// once the output is made, to the catalogue reading what it writes until
// the disk is full: every input is checked against the outputs the run
// has open, and refused as a file that cannot be opened.
TEST(HostileDirectories, NoRunReadsItsOwnOutput) {
  const std::string building = "\nBuilding ACTIONS.ZEM...\n";
  const std::string actions = "\nConverting old style ACTION.ZEM  :  0    " +
                              counter_steps(1, 2) +
                              "\b\b\b\b\b2 Actions converted.\n";
  // A dangling link to USERS.NEW leads to it once the user stage makes it:
  // the output is refused as well, and nothing changes.
  const std::string cant_open_new =
      "Converting old style USERS.ZEM:  0    \nCan't open USERS.NEW!!\n\n";
  const struct {
    const char* source;
    const char* output;
    std::string console;  // to the end of the run
    Bytes catalogue;      // ACTIONS.ZEM afterwards
  } cases[] = {
      {"ACTION.ZEM", "ACTIONS.NEW",
       building + "\nCan't open ACTION.ZEM!!\n\n" + users_console(3) +
           swap_console(false),
       ""},
      {"TALKTYPE.ZEM", "ACTIONS.NEW",
       building + actions + "\nCan't open TALKTYPE.ZEM!!\n\n" +
           users_console(3) + swap_console(false),
       "NORMAL\r\nwave\r\nYou wave.\r\n%s waves.\r\n%s waves at %t.\r\n"
       "NORMAL\r\nbow\r\nYou bow.\r\n%s bows.\r\n%s bows to %t.\r\n"},
      {"ACTION.ZEM", "USERS.NEW",
       building + "\nCan't open ACTION.ZEM!!\n\n" + cant_open_new, ""},
      {"TALKTYPE.ZEM", "USERS.NEW",
       building + actions + "\nCan't open TALKTYPE.ZEM!!\n\n" + cant_open_new,
       "NORMAL\r\nwave\r\nYou wave.\r\n%s waves.\r\n%s waves at %t.\r\n"
       "NORMAL\r\nbow\r\nYou bow.\r\n%s bows.\r\n%s bows to %t.\r\n"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.source) + " -> " + c.output;
    Scratch s;
    install(true, s, 3);
    fs::remove(s.path(c.source));
    if (!make_symlink(s.path(c.output), s.path(c.source)))
      GTEST_SKIP() << "no symbolic links here";
    Outcome r = run_program(exe(true), s.dir(), {.env = {kProbeDate}});
    EXPECT_EQ(visible(r.out), visible(console(kOldBanner + c.console))) << what;
    EXPECT_EQ(s.read("ACTIONS.ZEM"), c.catalogue) << what;
    // The catalogue is never whole here: status 1 either way.
    const bool swapped = std::string(c.output) == "ACTIONS.NEW";
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(s.read("USERS.ZEM"),
              swapped ? converted(true, 3) : users_of(true, 3))
        << what;
    EXPECT_EQ(s.has("USERS.NEW"), false) << what;
  }
}

TEST(HostileDirectories, MarkedRecordsOfTheFormerVersionAreUpgraded) {
  for (long n : {2L, 4L}) {
    Scratch s;
    const Bytes users = previous_users(n, '?');
    s.write("USERS.ZEM", users);
    Outcome r = run_program(PRVTOCUR_PROBE_EXE, s.dir());
    EXPECT_EQ(r.status, 0) << n;
    EXPECT_EQ(visible(r.out),
              visible(console(std::string(kPrvBanner) + prv_users_console(n) +
                              swap_console(false))));
    EXPECT_EQ(s.read("USERS.OLD"), users);
    Bytes want;
    for (long i = 0; i < n; i++)
      want += users.substr(static_cast<std::size_t>(i) * 1024, 1024) +
              Bytes(1024, '\0');
    EXPECT_EQ(s.read("USERS.ZEM"), want);
  }
}

// --- Run as root in a directory of the service account ----------------

const char kSecret[] = "root-only secret: 4f1c9a7e";

// Whether a file of the directory holds the secret: the links planted to
// the secret itself aside.
bool leaks(const Scratch& s) {
  for (const auto& n : s.names()) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(s.path(n), ec)) &&
        fs::hard_link_count(s.path(n), ec) == 1 &&
        s.read(n).find("4f1c9a7e") != std::string::npos)
      return true;
  }
  return false;
}

struct RootCase {
  const char* what;
  bool old;
  Layout lay_out;       // outside holds "secret", root's own, mode 0600
  std::string console;  // after the banner
  int status;
  std::function<void(const Scratch&)> after{};
};

// The installation belongs to the account (uid 65534), and so does its
// directory; root upgrades it, as with sudo.
TEST(RunAsRoot, TheAccountOfTheDirectoryGetsNothingItCouldNotReach) {
  {
    Scratch probe;
    if (!give_away(probe.path("."), 0755))
      GTEST_SKIP() << "only root can give files to another account";
  }
  const std::string o_users = "Converting old style USERS.ZEM:  0    ";
  const std::string o_done = users_console(3) + swap_console(false);
  const std::string p_done = prv_users_console(3) + swap_console(false);
  const std::string o_actions_only =
      "\nBuilding ACTIONS.ZEM...\n"
      "\nConverting old style ACTION.ZEM  :  0    " +
      counter_steps(1, 2) + "\b\b\b\b\b2 Actions converted.\n";
  auto secret_as = [](const char* name) {
    return [=](const Scratch& s, const Scratch& outside) {
      fs::remove(s.path(name));
      return make_symlink(outside.path("secret"), s.path(name));
    };
  };
  const RootCase cases[] = {
      {"oldtocur: a plain run", true, nothing(),
       catalogue_console(2, 1) + o_done, 0,
       [](const Scratch& s) {
         for (const char* n : {"USERS.ZEM", "USERS.OLD", "ACTIONS.ZEM"})
           EXPECT_TRUE(given_away(s.path(n))) << n;
         EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640);
         EXPECT_EQ(file_mode(s.path("ACTIONS.ZEM")), 0644);
       }},
      {"prvtocur: a plain run", false, nothing(), p_done, 0,
       [](const Scratch& s) {
         EXPECT_TRUE(given_away(s.path("USERS.ZEM")));
         EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640);
       }},
      {"oldtocur: TALKTYPE.ZEM a link to a root-only file", true,
       secret_as("TALKTYPE.ZEM"),
       o_actions_only + "\nCan't open TALKTYPE.ZEM!!\n\n" + o_done, 1},
      {"oldtocur: ACTION.ZEM a link to a root-only file", true,
       secret_as("ACTION.ZEM"),
       "\nBuilding ACTIONS.ZEM...\n\nCan't open ACTION.ZEM!!\n\n" + o_done, 1},
      {"oldtocur: USERS.ZEM a link to a root-only file", true,
       secret_as("USERS.ZEM"),
       catalogue_console(2, 1) + o_users + "\nCan't open USERS.ZEM!!\n\n", 1},
      {"prvtocur: USERS.ZEM a link to a root-only file", false,
       secret_as("USERS.ZEM"), "\nCan't open USERS.ZEM!\n\n", 1},
      {"prvtocur: USERS.NEW a hard link to a root-only file", false,
       [](const Scratch& s, const Scratch& outside) {
         return make_hardlink(outside.path("secret"), s.path("USERS.NEW"));
       },
       "\nCan't open USERS.NEW!\n\n", 1},
      {"oldtocur: ACTIONS.ZEM a hard link to a root-only file, and y", true,
       [](const Scratch& s, const Scratch& outside) {
         return make_hardlink(outside.path("secret"), s.path("ACTIONS.ZEM"));
       },
       "\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n\nCan't open "
       "ACTIONS.ZEM!!\n\n" +
           o_done,
       1},
  };
  for (const auto& c : cases) {
    Scratch s, outside;
    install(c.old, s, 3);
    outside.write("secret", kSecret);
    fs::permissions(outside.path("secret"),
                    fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& n : s.names())
      give_away(s.path(n), n == "USERS.ZEM" ? 0640 : 0644);
    give_away(s.path("."), 0755);
    if (!c.lay_out(s, outside))
      continue;
    // The plan looks with the rights the run will have: it names the
    // account, and an obstacle exactly where the run meets one.
    Outcome plan = run_program(ZEMDUMP_EXE, s.dir(),
                               {.args = {"--plan", "--json", s.dir()}});
    EXPECT_NE(plan.out.find("the upgrade acts as nobody, the owner of this "
                            "directory"),
              std::string::npos)
        << c.what << plan.out;
    // 0 for a clean run, 1 for one that swaps the users in and still
    // fails, 3 for one that leaves them out.
    const bool plain = c.console.find("Can't") == std::string::npos;
    const bool swapped =
        c.console.find("Renaming USERS.NEW to USERS.ZEM...\n") !=
        std::string::npos;
    EXPECT_EQ(plan.status, plain ? 0 : swapped ? 1 : 3) << c.what << plan.out;
    const std::string before = file_times(outside.path("secret"));
    Outcome r =
        run_program(exe(c.old), s.dir(), {.input = "y", .env = {kProbeDate}});
    // Not even read: its times are as they were.
    EXPECT_EQ(file_times(outside.path("secret")), before) << c.what;
    const std::string banner = c.old ? kOldBanner : kPrvBanner;
    EXPECT_EQ(visible(r.out), visible(console(banner + c.console))) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(leaks(s)) << c.what << ": the secret reached the account";
    EXPECT_EQ(outside.read("secret"), kSecret) << c.what;
    EXPECT_EQ(file_mode(outside.path("secret")), 0600) << c.what;
    EXPECT_FALSE(given_away(outside.path("secret"))) << c.what;
    // A catalogue not built fails the run, with the users upgraded.
    if (c.console.find(kClosing) != std::string::npos &&
        c.console.find("Can't do!") == std::string::npos) {
      EXPECT_EQ(s.read("USERS.ZEM"), converted(c.old, 3)) << c.what;
    }
    if (c.after)
      c.after(s);
  }
}

// The proof of an upgrade reads with the account's rights too: a USERS.OLD
// that is a link to a root-only file cannot be read, and nothing of it is
// told.
TEST(RunAsRoot, TheProofReadsOnlyWhatTheAccountMay) {
  Scratch s, outside;
  install(false, s, 3);
  if (!give_away(s.path("."), 0755))
    GTEST_SKIP() << "only root can give files to another account";
  ASSERT_EQ(run_program(exe(false), s.dir()).status, 0);
  outside.write("secret", users_of(false, 3));
  fs::permissions(outside.path("secret"),
                  fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(s.path("USERS.OLD"));
  ASSERT_TRUE(make_symlink(outside.path("secret"), s.path("USERS.OLD")));
  Outcome v =
      run_program(ZEMDUMP_EXE, s.dir(), {.args = {"--verify", s.dir()}});
  EXPECT_EQ(v.status, 2);
  EXPECT_EQ(v.out, console("Cannot verify: USERS.OLD cannot be read: " +
                           denied_words() +
                           "\n"
                           "State: cannot verify; status 2\n"));
}

// A USERS.NEW that the account made itself and holds open receives no
// converted record: the run removes it and writes a file of its own.
TEST(RunAsRoot, AUSERSNEWTheAccountHoldsOpenReceivesNothing) {
  for (bool own_dir : {false, true}) {
    Scratch s;
    install(false, s, 3);
    s.write("USERS.NEW", "");
    if (!give_away(s.path("USERS.NEW"), 0666))
      GTEST_SKIP() << "only root can give files to another account";
    if (!own_dir)
      give_away(s.path("."), 0755);
    std::ifstream held(s.path("USERS.NEW"), std::ios::binary);
    Outcome r = run_program(exe(false), s.dir());
    EXPECT_EQ(r.status, 0);
    std::string got((std::istreambuf_iterator<char>(held)),
                    std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "") << "the held USERS.NEW received the users";
    EXPECT_EQ(s.read("USERS.ZEM"), converted(false, 3));
  }
}

// A root-owned directory that another account may write: a plain run
// completes, and an input link that any account may have planted is
// refused.
TEST(RunAsRoot, InASharedRootDirectoryLinkedInputsAreRefused) {
  {
    Scratch probe;
    if (!give_away(probe.path("."), 0755))
      GTEST_SKIP() << "only root can give files to another account";
  }
  for (bool planted : {false, true}) {
    Scratch s, outside;
    install(false, s, 3);
    std::optional<DirectoryMode> shared(std::in_place, s.dir(), 01777);
    if (planted) {
      outside.write("elsewhere", users_of(false, 3));
      fs::remove(s.path("USERS.ZEM"));
      make_symlink(outside.path("elsewhere"), s.path("USERS.ZEM"));
    }
    // The setting that lets a root run start here, whatever this
    // machine's own.
    Outcome r =
        run_program(exe(false), s.dir(), {.env = {"ZEMTEST_HARDLINKS=1"}});
    shared.reset();
    EXPECT_EQ(r.status, planted ? 1 : 0);
    EXPECT_EQ(visible(r.out),
              visible(console(
                  std::string(kPrvBanner) +
                  (planted ? "\nCan't open USERS.ZEM!\n\n"
                           : prv_users_console(3) + swap_console(false)))));
  }
}

// The account links a root file as USERS.NEW and removes the link again,
// in a loop, while root upgrades: no run ever writes that file or hands it
// over, for the output is always created anew, never opened.
TEST(RunAsRoot, AHardLinkRacedInAsUSERSNEWIsNeverWritten) {
  {
    Scratch probe;
    if (!give_away(probe.path("."), 0755))
      GTEST_SKIP() << "only root can give files to another account";
  }
  Scratch outside;
  outside.write("secret", kSecret);
  fs::permissions(outside.path("secret"),
                  fs::perms::owner_read | fs::perms::owner_write);
  for (int round = 0; round < 30; round++) {
    Scratch s;
    install(false, s, 3);
    for (const auto& n : s.names())
      give_away(s.path(n), 0640);
    give_away(s.path("."), 0755);
    std::atomic<bool> stop{false};
    std::thread racer([&] {
      while (!stop) {
        (void)make_hardlink(outside.path("secret"), s.path("USERS.NEW"));
        std::error_code ec;
        fs::remove(s.path("USERS.NEW"), ec);
      }
    });
    Outcome r = run_program(exe(false), s.dir());
    stop = true;
    racer.join();
    // The racer's links go before the scratch's cleanup could reach the
    // file through them; the racer may also have put one in the place of
    // the run's own USERS.NEW, which the swap then moved.
    for (const auto& n : s.names())
      if (fs::equivalent(s.path(n), outside.path("secret")))
        fs::remove(s.path(n));
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    EXPECT_EQ(outside.read("secret"), kSecret) << "round " << round;
    EXPECT_EQ(file_mode(outside.path("secret")), 0600) << "round " << round;
    EXPECT_FALSE(given_away(outside.path("secret"))) << "round " << round;
    EXPECT_FALSE(leaks(s)) << "round " << round;
    const Bytes users = users_of(false, 3);
    EXPECT_TRUE(s.read("USERS.ZEM") == users || s.read("USERS.OLD") == users)
        << "round " << round;
  }
}

// --- Windows: one lock per folder, a swap that a passing hold leaves ---

// A scanner that holds USERS.ZEM without delete sharing and lets go within
// the retry time: the swap waits for it and completes. One that never lets
// go: the swap gives up after the retry time, not sooner, and every file
// stays whole. A failure that does not pass (a read-only USERS.OLD) is not
// waited for.
TEST(WindowsFolders, APassingHoldDoesNotBreakTheSwap) {
  {
    Scratch probe;
    probe.write("F", "x");
    if (!Hold(probe.path("F")).held())
      GTEST_SKIP() << "no hold of that kind on this system";
  }
  using namespace std::chrono;
  for (int hold_ms : {1000, -1}) {
    Scratch s;
    install(false, s, 3);
    auto hold = std::make_unique<Hold>(s.path("USERS.ZEM"));
    std::thread letting_go;
    if (hold_ms > 0)
      letting_go = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(hold_ms));
        hold->release();
      });
    auto start = steady_clock::now();
    Outcome r = run_program(exe(false), s.dir());
    auto took = steady_clock::now() - start;
    if (letting_go.joinable())
      letting_go.join();
    hold->release();
    if (hold_ms > 0) {
      EXPECT_EQ(r.status, 0) << visible(r.out);
      EXPECT_EQ(s.read("USERS.ZEM"), converted(false, 3));
      EXPECT_EQ(s.read("USERS.OLD"), users_of(false, 3));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_GE(took, seconds(5));
      EXPECT_EQ(visible(r.out),
                visible(console(std::string(kPrvBanner) + prv_users_console(3) +
                                swap_console(false, true, true))));
      EXPECT_EQ(s.read("USERS.ZEM"), users_of(false, 3));
      EXPECT_EQ(s.read("USERS.NEW"), converted(false, 3));
    }
  }
  Scratch s;
  install(false, s, 3);
  s.write("USERS.OLD", "older");
  s.make_read_only("USERS.OLD");
  auto start = steady_clock::now();
  Outcome r = run_program(exe(false), s.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(steady_clock::now() - start, seconds(3)) << "a refusal waited";
}

// A reader of USERS.NEW (zemdump in a pipe, paused) does not stand in the
// way of a rename: every file is opened for reading with full sharing.
TEST(WindowsFolders, AReaderDoesNotHinderARename) {
  Scratch s;
  s.write("USERS.NEW", "converted");
  InDir here(s.dir());
  InStream reading;
  ASSERT_TRUE(reading.open("USERS.NEW"));
  EXPECT_TRUE(os::rename_noreplace("USERS.NEW", "USERS.ZEM"));
  EXPECT_TRUE(reading.close());
  EXPECT_EQ(s.read("USERS.ZEM"), "converted");
}

// zemdump showing USERS.NEW, paused in a pipe (as under "| more"), holds
// the file open while a run writes it and renames it into place: the run
// completes all the same.
TEST(WindowsFolders, AZemdumpPausedInAPipeHindersNoRun) {
  Scratch s;
  install(false, s, 3);
  s.write("USERS.NEW", Bytes(2048 * 1000, 'n'));  // more than a pipe holds
  Paused reader(ZEMDUMP_EXE, s.dir(), {"--layout=1.81wb", "USERS.NEW"});
  ASSERT_TRUE(reader.wrote());
  Outcome r = run_program(exe(false), s.dir(), {.env = {kProbeDate}});
  EXPECT_EQ(r.status, 0) << visible(r.out);
  EXPECT_EQ(visible(r.out),
            visible(console(std::string(kPrvBanner) + prv_users_console(3) +
                            swap_console(false))));
  EXPECT_EQ(s.read("USERS.ZEM"), converted(false, 3));
  EXPECT_EQ(s.read("USERS.OLD"), users_of(false, 3));
}

// A second run through another path to the folder (its short name, the
// same folder by another drive letter, a drive mapped to it, a link to it)
// meets the lock of a first run that waits at its question.
TEST(WindowsFolders, AnyPathToTheFolderMeetsTheLock) {
  Scratch s;
  install(true, s, 3);
  s.write("ACTIONS.ZEM", "kept");
  std::vector<std::string> paths = other_paths(s.dir());
  Scratch side;
  if (make_symlink(s.dir(), side.path("linked")))
    paths.push_back(side.path("linked"));
  MappedDrive drive(s.dir());
  if (!drive.path().empty())
    paths.push_back(drive.path());
  if (paths.empty())
    GTEST_SKIP() << "a directory here is its inode: no other path to try";
  const auto before = contents(s);
  Paused first(exe(true), s.dir(), {}, "Overwrite (y/N)? ");
  ASSERT_TRUE(first.wrote());
  for (const auto& path : paths) {
    Outcome r = run_program(exe(true), path, {.input = "y"});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(visible(r.out),
              visible(console(std::string(kOldBanner) +
                              "\nAnother upgrade is running in this "
                              "directory!!\n\n")))
        << path;
    EXPECT_TRUE(contents(s) == before) << path;
  }
  // A drive mapped once the first run has started names the folder with a
  // volume of its own: the lock of USERS.ZEM's byte, not the folder's
  // mutex, keeps that run out.
  MappedDrive later(s.dir());
  if (!later.path().empty()) {
    Outcome r = run_program(exe(true), later.path(), {.input = "y"});
    EXPECT_EQ(r.status, 1) << later.path();
    EXPECT_EQ(visible(r.out),
              visible(console(std::string(kOldBanner) +
                              "\nAnother upgrade is running in this "
                              "directory!!\n\n")))
        << later.path();
    EXPECT_TRUE(contents(s) == before) << later.path();
  }
}

}  // namespace

namespace {

// A Windows run on a shared folder locks one byte of USERS.ZEM, which a
// file server, or Wine on the same machine, shows the Linux build as a
// POSIX lock: that lock alone keeps a run of either program out.
TEST(HostileDirectories, AWindowsRunsByteLockKeepsEitherProgramOut) {
  for (bool old : {true, false}) {
    Scratch s;
    install(old, s, 3);
    // Read before the lock: closing any descriptor of the file would
    // release this process's POSIX locks of it.
    const auto before = contents(s);
    auto windows_run =
        std::make_unique<ByteLock>(s.path("USERS.ZEM"), os::kLockByte);
    ASSERT_TRUE(windows_run->held());
    Outcome r = run_program(exe(old), s.dir(), {.env = {kProbeDate}});
    windows_run.reset();
    EXPECT_EQ(r.status, 1) << old;
    EXPECT_EQ(visible(r.out),
              visible(console((old ? kOldBanner : kPrvBanner) +
                              std::string("\nAnother upgrade is running in "
                                          "this directory") +
                              (old ? "!!" : "!") + "\n\n")))
        << old;
    EXPECT_TRUE(contents(s) == before) << old;
  }
}

}  // namespace
