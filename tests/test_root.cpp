// Both programs and zemdump run by root in directories that other
// accounts own or may write, with accounts made for the test: the owner
// "zemt<pid>a", a second account "zemt<pid>b", both of the group
// "zemt<pid>g". Whatever those accounts plant, link or race, neither
// reads a byte it could not read itself, and no output is given to an
// owner, group or mode that another account chose.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "installation.h"
#include "os.h"
#include "os_sys.h"
#include "screen.h"

namespace {

namespace fs = std::filesystem;

const char kSecret[] = "root-only secret: 4f1c9a7e";

// Runs a command of the shadow tools, again while another process holds
// their lock on the account files.
bool shadow_tool(const std::string& command) {
  for (int tries = 0; tries < 100; tries++) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // its own group, made with it
};

// The accounts of one test, made at its start and removed at its end.
class RunAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "only root can make accounts and run as root";
    const std::string base = "zemt" + std::to_string(getpid());
    group_ = base + "g";
    if (!shadow_tool("groupadd " + group_))
      GTEST_SKIP() << "groupadd cannot make a group here";
    made_group_ = true;
    for (Account* a : {&a_, &b_}) {
      a->name = base + (a == &a_ ? "a" : "b");
      ASSERT_TRUE(shadow_tool("useradd -M -U -s /bin/false -G " + group_ + " " +
                              a->name))
          << a->name;
      made_.push_back(a->name);
      const struct passwd* pw = getpwnam(a->name.c_str());
      ASSERT_NE(pw, nullptr) << a->name;
      a->uid = pw->pw_uid;
      a->gid = pw->pw_gid;
    }
    const struct group* gr = getgrnam(group_.c_str());
    ASSERT_NE(gr, nullptr);
    shared_gid_ = gr->gr_gid;
  }

  void TearDown() override {
    for (const auto& n : made_)
      EXPECT_TRUE(shadow_tool("userdel " + n)) << n;
    if (made_group_) {
      EXPECT_TRUE(shadow_tool("groupdel " + group_)) << group_;
    }
  }

  Account a_, b_;
  gid_t shared_gid_ = 0;

 private:
  std::string group_;
  bool made_group_ = false;
  std::vector<std::string> made_;
};

std::string owner(uid_t uid, gid_t gid) {
  return std::to_string(uid) + ":" + std::to_string(gid);
}

void give(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  if (!S_ISLNK(st.st_mode)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

void install_old(const Scratch& s) {
  s.write("ACTION.ZEM", kTwoActions);
  s.write("TALKTYPE.ZEM", kOneTalkType);
  s.write("USERS.ZEM", old_users(3));
}

// A root-only file outside the directory.
void write_secret(const Scratch& outside, const Bytes& bytes = kSecret) {
  outside.write("secret", bytes);
  give(outside.path("secret"), 0, 0, 0600);
}

// Whether a file of the directory holds the secret, other than a link to
// the secret itself.
bool leaks(const Scratch& s) {
  for (const auto& n : s.names()) {
    struct stat st;
    if (lstat(s.path(n).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_nlink == 1 && s.read(n).find("4f1c9a7e") != std::string::npos)
      return true;
  }
  return false;
}

// Every name of the directory with its bytes, its owner and its mode.
std::string state_of(const Scratch& s) {
  std::string all;
  for (const auto& n : s.names()) {
    struct stat st;
    lstat(s.path(n).c_str(), &st);
    all += n + " " + owner(st.st_uid, st.st_gid) + " " +
           std::to_string(st.st_mode) + " " +
           (S_ISREG(st.st_mode) ? s.read(n) : "") + "\n";
  }
  return all;
}

// A process of the account a that does what act does again and again,
// from its start to the end of scope.
class Racer {
 public:
  Racer(const Account& a, gid_t also, const std::function<void()>& act) {
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(1, &also) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0)
        _exit(127);
      for (;;)
        act();
    }
  }
  ~Racer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;

 private:
  pid_t pid_ = -1;
};

// A setting of fs (fs.protected_hardlinks, say) at value for the scope,
// and as it was again after it, however the scope ends. Other suites on
// this machine see the value too: the scope holds one run, no more.
class FsSetting {
 public:
  FsSetting(const char* name, const char* value)
      : path_(std::string("/proc/sys/fs/") + name) {
    std::ifstream in(path_);
    std::getline(in, was_);
    ok_ = !was_.empty() && put(value);
  }
  ~FsSetting() {
    if (!was_.empty())
      put(was_.c_str());
  }
  FsSetting(const FsSetting&) = delete;
  FsSetting& operator=(const FsSetting&) = delete;
  bool ok() const { return ok_; }

 private:
  bool put(const char* value) const {
    std::ofstream out(path_);
    out << value << "\n";
    return static_cast<bool>(out.flush());
  }
  std::string path_;
  std::string was_;
  bool ok_ = false;
};

std::string plan_text(const Scratch& s) {
  Outcome p = run_program(ZEMDUMP_EXE, s.dir(),
                          {.args = {"--plan", s.dir()}, .timeout = 5});
  return std::to_string(p.status) + "\n" + p.out;
}

// A text as one line, however the screen broke its lines.
std::string one_line(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c == '\n' || c == ' ')
      s += s.empty() || s.back() == ' ' ? "" : " ";
    else
      s += c;
  return s;
}

// The plan of a run that the refusal shown (its lines, as the screen
// breaks them) ends before it reads: an upgrade to do that will not go
// through.
std::string refused_plan(const Scratch& s, const std::string& shown) {
  return "3\nUpgrade plan for " + s.dir() +
         "\nState: blocked; run no program\nBlockers: 1\n" + shown +
         "Counts: 0 users dropped, 0 records with texts cut, 0 lines "
         "shifting entries, 0\n  catalogue bytes lost, a trailing piece of 0 "
         "bytes, no backup deleted\nUsers: not read\nProblems: 1, 1 of "
         "them a blocker\nState: blocked; status 3\n";
}

std::string old_console(const std::string& after_banner) {
  return console(kOldBanner + after_banner);
}

const std::string kOldDone =
    catalogue_console(2, 1) + users_console(3) + swap_console(false);

std::string hardlinks_refusal(const std::string& setting) {
  return "Can't run as root here: other accounts may write this directory, "
         "and this system lets an account link files it neither owns nor "
         "may write (fs.protected_hardlinks " +
         setting +
         "): set fs.protected_hardlinks=1, or run as the account that is to "
         "own the data, in a directory no other account may write";
}

// --- Whose rights -------------------------------------------------------

// A directory whose owner has no account, of group root: the run would
// have kept root's group. It ends before anything changes, and the plan
// says so in the same words.
TEST_F(RunAsRoot, AnOwnerWithoutAnAccountIsNotActedAs) {
  uid_t nobody_has = 4242;
  while (getpwuid(nobody_has) != nullptr)
    nobody_has++;
  const std::string why =
      "Can't take the rights of " + std::to_string(nobody_has) +
      ", the owner of this directory: no account has that number: give the "
      "directory to an account (chown) and run again";
  for (bool old : {true, false}) {
    Scratch s, outside;
    outside.write("secret", kSecret);
    give(outside.path("secret"), 0, 0, 0640);
    if (old) {
      s.write("ACTION.ZEM", kTwoActions);
      s.write("TALKTYPE.ZEM", kOneTalkType);
    }
    ASSERT_TRUE(make_symlink(outside.path("secret"), s.path("USERS.ZEM")));
    for (const auto& n : s.names())
      give(s.path(n), nobody_has, 0, 0640);
    give(s.dir(), nobody_has, 0, 0750);
    const std::string before = state_of(s);
    Outcome r =
        run_program(old ? OLDTOCUR_EXE : PRVTOCUR_EXE, s.dir(), {.input = "y"});
    EXPECT_EQ(r.status, 1) << old;
    EXPECT_EQ(r.out, console(std::string(old ? kOldBanner : kPrvBanner) + "\n" +
                             why + (old ? "!!" : "!") + "\n\n"));
    EXPECT_EQ(state_of(s), before) << old;
    EXPECT_EQ(plan_text(s),
              refused_plan(s, "  Can't take the rights of " +
                                  std::to_string(nobody_has) +
                                  ", the owner of this directory: no account "
                                  "has\n    that number: give the directory "
                                  "to an account (chown) and run again\n"));
    Outcome j = run_program(ZEMDUMP_EXE, s.dir(),
                            {.args = {"--plan", "--json", s.dir()}});
    EXPECT_EQ(j.status, 3);
    EXPECT_EQ(j.out.substr(0, j.out.find(",\"dropped\"")),
              "{\"state\":\"blocked\",\"layout\":null,\"evidence\":null,"
              "\"program\":null,\"users_in\":null,\"users_out\":null");
    Outcome d = run_program(ZEMDUMP_EXE, s.dir(), {.args = {"USERS.ZEM"}});
    EXPECT_EQ(std::to_string(d.status) + d.out + d.err,
              "2zemdump: USERS.ZEM: " + why + "\n");
  }
}

// A step of taking the owner's rights that the system refuses ends the run
// before anything changes, with the system's reason after its line; the
// plan, verify and the dump name the same reason.
TEST_F(RunAsRoot, RightsTheSystemWillNotGiveEndTheRunWithItsReason) {
  Scratch s;
  install_old(s);
  for (const auto& n : s.names())
    give(s.path(n), a_.uid, a_.gid, 0640);
  give(s.dir(), a_.uid, a_.gid, 0750);
  const std::string before = state_of(s);
  const std::vector<std::string> fault = {"ZEMTEST_FAULT=rights:1+:EPERM"};
  Outcome r =
      run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.input = "y", .env = fault});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, old_console("\nCan't take the rights of " + a_.name +
                               ", the owner of this directory!!\n\n"));
  EXPECT_EQ(r.err, a_.name + ": " + error_words(EPERM) + "\n");
  EXPECT_EQ(state_of(s), before);
  Outcome p = run_program(ZEMDUMP_PROBE_EXE, s.dir(),
                          {.env = fault, .args = {"--plan", s.dir()}});
  // The account's name, of the test's process number, moves the breaks.
  EXPECT_EQ(one_line(std::to_string(p.status) + "\n" + p.out),
            one_line("3\nUpgrade plan for " + s.dir() +
                     "\nState: blocked; run no program\nBlockers: 1\n  the "
                     "rights of " +
                     a_.name + " cannot be taken (" + error_words(EPERM) +
                     "): the run will end before anything changes\nCounts: 0 "
                     "users dropped, 0 records with texts cut, 0 lines "
                     "shifting entries, 0 catalogue bytes lost, a trailing "
                     "piece of 0 bytes, no backup deleted\nUsers: not "
                     "read\nNote: run as root, the upgrade acts as " +
                     a_.name +
                     ", the owner of this directory, and reaches only what "
                     "that account may\nProblems: 1, 1 of them a "
                     "blocker\nState: blocked; status 3\n"));
  expect_screen(p, true, s.dir());
  Outcome v = run_program(ZEMDUMP_PROBE_EXE, s.dir(),
                          {.env = fault, .args = {"--verify", s.dir()}});
  EXPECT_EQ(std::to_string(v.status) + v.out + v.err,
            "2Cannot verify: the rights of " + a_.name + " cannot be taken: " +
                error_words(EPERM) + "\nState: cannot verify; status 2\n");
  Outcome d = run_program(ZEMDUMP_PROBE_EXE, s.dir(),
                          {.env = fault, .args = {"USERS.ZEM"}});
  EXPECT_EQ(std::to_string(d.status) + d.out + d.err,
            "2zemdump: USERS.ZEM: Can't take the rights of " + a_.name +
                ", the owner of this directory: " + error_words(EPERM) + "\n");
  EXPECT_EQ(state_of(s), before);
}

// In the owner's directory of group root, a file of root's group that the
// owner may not read stays unread; the owner's own run gives every output
// to the owner and the owner's own group, never root's. The owner's own
// ACTIONS.ZEM of mode 0666 gives the new one no more than its sources, and
// sources of root's group, which the owner may not give, none of their
// group bits.
TEST_F(RunAsRoot, TheOwnersOwnGroupsAndNoneOfRoots) {
  for (bool planted : {false, true}) {
    Scratch s, outside;
    install_old(s);
    s.write("ACTIONS.ZEM", "the owner's\n");
    outside.write("secret", old_users(3));
    give(outside.path("secret"), 0, 0, 0640);
    if (planted) {
      fs::remove(s.path("USERS.ZEM"));
      ASSERT_TRUE(make_symlink(outside.path("secret"), s.path("USERS.ZEM")));
    }
    for (const auto& n : s.names())
      give(s.path(n), a_.uid, 0, n == "ACTIONS.ZEM" ? 0666 : 0640);
    give(s.dir(), a_.uid, 0, 0750);
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                            {.input = "y", .env = {kProbeDate}});
    EXPECT_EQ(r.status, planted ? 1 : 0);
    EXPECT_EQ(r.out,
              old_console("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n" +
                          (planted ? catalogue_console(2, 1) +
                                         "Converting old style USERS.ZEM:  0 "
                                         "   \nCan't open USERS.ZEM!!\n\n"
                                   : kOldDone)));
    const std::string own = owner(a_.uid, a_.gid);
    EXPECT_EQ(owner_of(s.path("ACTIONS.ZEM")), own);
    EXPECT_EQ(file_mode(s.path("ACTIONS.ZEM")), 0600);
    if (!planted) {
      EXPECT_EQ(owner_of(s.path("USERS.ZEM")), own);
      EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640);
      EXPECT_EQ(owner_of(s.path("USERS.OLD")), owner(a_.uid, 0));
    }
    EXPECT_EQ(owner_of(outside.path("secret")), "0:0");
  }
}

// A USERS.ZEM of root's group that the owner may not read, in the owner's
// directory: the run takes on the owner's groups alone, so that group 0,
// which root's run holds among its supplementary groups, reads nothing.
TEST_F(RunAsRoot, RootsSupplementaryGroupsReachNothing) {
  // The runner's own groups, with group 0 among them for the run, as a
  // root login's usually are.
  gid_t groups[64];
  const int n = getgroups(64, groups);
  const gid_t root_group = 0;
  if (n < 0 || setgroups(1, &root_group) != 0)
    GTEST_SKIP() << "the runner cannot take supplementary groups";
  struct Restore {
    gid_t* groups;
    int n;
    ~Restore() { (void)setgroups(static_cast<std::size_t>(n), groups); }
  } restore{groups, n};
  Scratch s;
  install_old(s);
  s.write("ACTIONS.ZEM", "the owner's\n");
  for (const auto& name : s.names())
    give(s.path(name), a_.uid, 0, name == "USERS.ZEM" ? 0640 : 0644);
  give(s.path("USERS.ZEM"), 0, 0, 0640);
  give(s.dir(), a_.uid, 0, 0750);
  const Bytes users = s.read("USERS.ZEM");
  Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                          {.input = "y", .env = {kProbeDate}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            old_console("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n" +
                        catalogue_console(2, 1) +
                        "Converting old style USERS.ZEM:  0    \nCan't open "
                        "USERS.ZEM!!\n\n"));
  EXPECT_EQ(s.read("USERS.ZEM"), users);
  EXPECT_FALSE(s.has("USERS.NEW"));
  EXPECT_FALSE(s.has("USERS.OLD"));
}

// The account's ids and groups (its own and the shared one) as the
// process's effective ones for the scope, root's again after it.
class Acting {
 public:
  Acting(const Account& a, gid_t also) {
    saved_.resize(static_cast<std::size_t>(getgroups(0, nullptr)));
    const int n = getgroups(static_cast<int>(saved_.size()), saved_.data());
    saved_.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    const gid_t groups[] = {a.gid, also};
    ok_ =
        setgroups(2, groups) == 0 && setegid(a.gid) == 0 && seteuid(a.uid) == 0;
  }
  ~Acting() {
    const bool back = seteuid(0) == 0 && setegid(0) == 0 &&
                      setgroups(saved_.size(), saved_.data()) == 0;
    EXPECT_TRUE(back);
  }
  Acting(const Acting&) = delete;
  Acting& operator=(const Acting&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<gid_t> saved_;
  bool ok_ = false;
};

// Each rule the kernel applies at a call, as its predicate tells it
// beforehand, held against that very call made on a copy of the case: the
// account (or root) asks, then acts. FILE is mode 0666; the directory's
// group is the shared one where shared, else root's.
TEST_F(RunAsRoot, EachRuleOfTheKernelIsTheCallsOwn) {
  enum class Who { a, b, root };
  struct Case {
    const char* what;
    Who dir;
    bool shared;
    mode_t mode;
    Who file;
    Who acts;
    mode_t file_mode;
    int file_flags, dir_flags;
    const char* setting;  // a setting of fs for the case, or none
    const char* value;
    bool (*predicate)();  // the call will be refused
    bool (*call)();       // the call was made
    bool refused;
  };
  const auto may_not_change = [] { return !os::may_change_directory(); };
  const auto kept = [] { return !os::may_remove("FILE"); };
  const auto kept_named = [] { return !os::may_rename("FILE"); };
  const auto flagged = [] { return os::sys::kept_by_flags("FILE"); };
  const auto regular = [] {
    return os::sys::refused_by_protected_regular("FILE");
  };
  const auto unlinkable = [] {
    return os::sys::refused_by_protected_hardlinks("FILE");
  };
  const auto unfollowed = [] {
    return os::sys::refused_by_protected_symlinks("LINK");
  };
  const auto hard_link = [] { return link("FILE", "LINKED") == 0; };
  const auto follow = [] {
    const int fd = open("LINK", O_RDONLY);
    return fd >= 0 && close(fd) == 0;
  };
  const auto create = [] {
    const int fd = open("NEW", O_WRONLY | O_CREAT | O_EXCL, 0600);
    return fd >= 0 && close(fd) == 0;
  };
  const auto remove = [] { return unlink("FILE") == 0; };
  const auto move = [] { return rename("FILE", "MOVED") == 0; };
  const auto cut = [] {
    const int fd = open("FILE", O_WRONLY | O_TRUNC);
    return fd >= 0 && close(fd) == 0;
  };
  const auto open_creating = [] {
    const int fd = open("FILE", O_WRONLY | O_CREAT, 0600);
    return fd >= 0 && close(fd) == 0;
  };
  constexpr int kI = InodeFlags::immutable, kA = InodeFlags::append_only;
  const Who a = Who::a, b = Who::b, root = Who::root;
  const Case cases[] = {
      {"root's 0755", root, false, 0755, root, a, 0666, 0, 0, nullptr, nullptr,
       may_not_change, create, true},
      {"root's 0770 of the group", root, true, 0770, root, a, 0666, 0, 0,
       nullptr, nullptr, may_not_change, create, false},
      {"root's 0773: others write and search", root, false, 0773, root, a, 0666,
       0, 0, nullptr, nullptr, may_not_change, create, false},
      {"root's 0776: others write, no search", root, false, 0776, root, a, 0666,
       0, 0, nullptr, nullptr, may_not_change, create, true},
      {"an immutable directory, for root", root, false, 0777, root, root, 0666,
       0, kI, nullptr, nullptr, may_not_change, create, true},
      {"sticky: root's file", root, false, 01777, root, a, 0666, 0, 0, nullptr,
       nullptr, kept, remove, true},
      {"sticky: root's file renamed", root, false, 01777, root, a, 0666, 0, 0,
       nullptr, nullptr, kept_named, move, true},
      {"sticky: the account's file", root, false, 01777, a, a, 0666, 0, 0,
       nullptr, nullptr, kept, remove, false},
      {"sticky: the account's directory", a, false, 01777, b, a, 0666, 0, 0,
       nullptr, nullptr, kept, remove, false},
      {"immutable, for root", root, false, 0755, root, root, 0666, kI, 0,
       nullptr, nullptr, kept, remove, true},
      {"immutable, renamed by root", root, false, 0755, root, root, 0666, kI, 0,
       nullptr, nullptr, kept_named, move, true},
      {"immutable, cut by root", root, false, 0755, root, root, 0666, kI, 0,
       nullptr, nullptr, flagged, cut, true},
      {"append-only, removed", root, false, 0777, a, a, 0666, kA, 0, nullptr,
       nullptr, kept, remove, true},
      {"append-only, cut", root, false, 0777, a, a, 0666, kA, 0, nullptr,
       nullptr, flagged, cut, true},
      {"no flag, cut", root, false, 0777, a, a, 0666, 0, 0, nullptr, nullptr,
       flagged, cut, false},
      {"protected_regular 0", root, false, 01777, a, b, 0666, 0, 0,
       "protected_regular", "0", regular, open_creating, false},
      {"protected_regular 1", root, false, 01777, a, b, 0666, 0, 0,
       "protected_regular", "1", regular, open_creating, true},
      {"protected_regular 1, for root", a, false, 01777, b, root, 0666, 0, 0,
       "protected_regular", "1", regular, open_creating, true},
      {"protected_regular 1, group-writable", root, true, 01770, a, b, 0666, 0,
       0, "protected_regular", "1", regular, open_creating, false},
      {"protected_regular 2, group-writable", root, true, 01770, a, b, 0666, 0,
       0, "protected_regular", "2", regular, open_creating, true},
      {"protected_regular 2, the directory owner's file", a, false, 01777, a, b,
       0666, 0, 0, "protected_regular", "2", regular, open_creating, false},
      {"protected_hardlinks 1: root's private file", root, false, 0777, root, a,
       0600, 0, 0, "protected_hardlinks", "1", unlinkable, hard_link, true},
      {"protected_hardlinks 1: a file the account may write", root, false, 0777,
       root, a, 0666, 0, 0, "protected_hardlinks", "1", unlinkable, hard_link,
       false},
      {"protected_hardlinks 1: set-user-id", root, false, 0777, root, a, 04666,
       0, 0, "protected_hardlinks", "1", unlinkable, hard_link, true},
      {"protected_hardlinks 1: the account's own", root, false, 0777, a, a,
       0600, 0, 0, "protected_hardlinks", "1", unlinkable, hard_link, false},
      {"protected_hardlinks 1: a file it may write, not read", root, false,
       0777, root, a, 0622, 0, 0, "protected_hardlinks", "1", unlinkable,
       hard_link, true},
      {"protected_hardlinks 1: set-user-id, for root", root, false, 0777, a,
       root, 04600, 0, 0, "protected_hardlinks", "1", unlinkable, hard_link,
       false},
      {"protected_hardlinks 0", root, false, 0777, root, a, 0600, 0, 0,
       "protected_hardlinks", "0", unlinkable, hard_link, false},
      {"protected_symlinks 1: another's link", root, false, 01777, a, b, 0666,
       0, 0, "protected_symlinks", "1", unfollowed, follow, true},
      {"protected_symlinks 1: for root", a, false, 01777, b, root, 0666, 0, 0,
       "protected_symlinks", "1", unfollowed, follow, true},
      {"protected_symlinks 1: the follower's own", root, false, 01777, b, b,
       0666, 0, 0, "protected_symlinks", "1", unfollowed, follow, false},
      {"protected_symlinks 1: the directory owner's", a, false, 01777, a, b,
       0666, 0, 0, "protected_symlinks", "1", unfollowed, follow, false},
      {"protected_symlinks 1: not sticky", root, false, 0777, a, b, 0666, 0, 0,
       "protected_symlinks", "1", unfollowed, follow, false},
      {"protected_symlinks 0", root, false, 01777, a, b, 0666, 0, 0,
       "protected_symlinks", "0", unfollowed, follow, false},
  };
  const auto uid = [&](Who w) { return w == a ? a_.uid : w == b ? b_.uid : 0; };
  const auto gid = [&](Who w) { return w == a ? a_.gid : w == b ? b_.gid : 0; };
  std::string skipped;
  for (const Case& c : cases) {
    Scratch s;
    s.write("FILE", "x");
    give(s.path("FILE"), uid(c.file), gid(c.file), c.file_mode);
    ASSERT_EQ(symlink("FILE", s.path("LINK").c_str()), 0);
    give(s.path("LINK"), uid(c.file), gid(c.file), 0);
    give(s.dir(), uid(c.dir), c.shared ? shared_gid_ : gid(c.dir), c.mode);
    InodeFlags file_flags(s.path("FILE"), c.file_flags);
    InodeFlags dir_flags(s.dir(), c.dir_flags);
    std::optional<FsSetting> setting;
    if (c.setting != nullptr)
      setting.emplace(c.setting, c.value);
    if (!file_flags.ok() || !dir_flags.ok() || (setting && !setting->ok())) {
      skipped += std::string(" ") + c.what + ";";
      continue;
    }
    InDir here(s.dir());
    bool foretold, made;
    {
      std::optional<Acting> as;
      if (c.acts != root) {
        as.emplace(c.acts == a ? a_ : b_, shared_gid_);
        ASSERT_TRUE(as->ok()) << c.what;
      }
      foretold = c.predicate();
      made = c.call();
    }
    EXPECT_EQ(foretold, c.refused) << c.what;
    EXPECT_EQ(made, !c.refused) << c.what;
  }
  if (!skipped.empty())
    GTEST_SKIP() << "no inode flags or fs settings here for:" << skipped;
}

// A sticky directory (1777, as /tmp) of root's: the account may remove or
// rename its own file there and no other. The predicate the plan's view
// asks is held against the system's own call, made as that account.
TEST_F(RunAsRoot, AStickyDirectoryKeepsAnotherAccountsFileInPlace) {
  Scratch s;
  s.write("MINE", "the account's");
  s.write("THEIRS", "root's");
  give(s.path("MINE"), a_.uid, a_.gid, 0644);
  give(s.path("THEIRS"), 0, 0, 0666);
  give(s.dir(), 0, 0, 01777);
  InDir here(s.dir());
  ASSERT_EQ(seteuid(a_.uid), 0);
  const bool kept_theirs =
      !os::may_remove("THEIRS") && !os::may_rename("THEIRS");
  const bool mine_free = os::may_remove("MINE") && os::may_rename("MINE");
  errno = 0;
  const bool unlinked_theirs = unlink("THEIRS") == 0;
  const int why = errno;
  const bool unlinked_mine = unlink("MINE") == 0;
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_TRUE(kept_theirs);
  EXPECT_FALSE(unlinked_theirs);
  EXPECT_EQ(why, EPERM);
  EXPECT_TRUE(mine_free);
  EXPECT_TRUE(unlinked_mine);
}

// A program or zemdump run in s as the account a alone (setpriv), or a
// status of 126 or 127 where it cannot be.
Outcome as_account(const Account& a, const Scratch& s,
                   std::vector<std::string> command) {
  std::vector<std::string> args = {"--reuid=" + std::to_string(a.uid),
                                   "--regid=" + std::to_string(a.gid),
                                   "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  return run_program("/usr/bin/setpriv", s.dir(), {.args = args});
}

bool cannot_run_as(const Outcome& o) {
  return o.status == 126 || o.status == 127 || !fs::exists("/usr/bin/setpriv");
}

// The plan and the run in that directory, both as the account: a leftover
// USERS.NEW of root's is neither removed nor cut there, and the plan
// foretells the run's refusal.
TEST_F(RunAsRoot, ThePlanInAStickyDirectoryIsTheRun) {
  Scratch s;
  s.write("USERS.ZEM", previous_users(3, 'x'));
  s.write("USERS.NEW", "root's leftover");
  give(s.path("USERS.ZEM"), a_.uid, a_.gid, 0644);
  give(s.path("USERS.NEW"), 0, 0, 0666);
  give(s.dir(), 0, 0, 01777);
  Outcome plan = as_account(a_, s, {ZEMDUMP_EXE, "--plan", "--json", s.dir()});
  if (cannot_run_as(plan))
    GTEST_SKIP() << "the account cannot run the programs from here";
  const std::string refusal = "Can't open USERS.NEW!";
  EXPECT_NE(plan.out.find(refusal), std::string::npos) << plan.out;
  EXPECT_EQ(plan.status, 3) << plan.out;
  Outcome run = as_account(a_, s, {PRVTOCUR_EXE});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            console(kPrvBanner + std::string("\n") + refusal + "\n\n"));
  EXPECT_EQ(s.read("USERS.NEW"), "root's leftover");
  EXPECT_EQ(s.read("USERS.ZEM"), previous_users(3, 'x'));
}

// An older USERS.OLD of root's there: the swap cannot delete it, and the
// plan's run tells that in the run's own words, on its console and on
// standard error.
TEST_F(RunAsRoot, TheSwapInAStickyDirectoryIsToldInTheRunsWords) {
  Scratch s;
  install_old(s);
  for (const char* n : {"ACTION.ZEM", "TALKTYPE.ZEM", "USERS.ZEM"})
    give(s.path(n), a_.uid, a_.gid, 0644);
  s.write("USERS.OLD", "root's older backup");
  give(s.path("USERS.OLD"), 0, 0, 0666);
  give(s.dir(), 0, 0, 01777);
  Outcome plan = as_account(a_, s, {ZEMDUMP_EXE, "--plan", "--json", s.dir()});
  if (cannot_run_as(plan))
    GTEST_SKIP() << "the account cannot run the programs from here";
  const nlohmann::json planned = nlohmann::json::parse(plan.out)["runs"][0];
  Outcome run = as_account(a_, s, {OLDTOCUR_EXE});
  EXPECT_EQ(planned["program"], "oldtocur");
  EXPECT_EQ(planned["status"], run.status);
  EXPECT_EQ(console(planned["console"].get<std::string>()), run.out);
  EXPECT_EQ(planned["stderr"], run.err);
  EXPECT_EQ(run.err,
            "USERS.ZEM: cannot be renamed to USERS.OLD, which could not be "
            "deleted (Operation not permitted): File exists\n"
            "USERS.NEW: cannot be renamed to USERS.ZEM: File exists\n");
  EXPECT_EQ(s.read("USERS.OLD"), "root's older backup");
}

// --- Links in a directory that others may write ---------------------------

// A root directory of a shared group while the system lets any account
// link any file: the second account links a root-only file as ACTION.ZEM
// and TALKTYPE.ZEM and takes it away again, over and over. The run does
// not start. The one real run with the setting changed; the setting is
// back at once.
TEST_F(RunAsRoot, NoRootRunWhereAnAccountMayLinkAnyFile) {
  Scratch s, outside;
  install_old(s);
  write_secret(outside);
  give(s.dir(), 0, shared_gid_, 0775);
  const std::string secret = outside.path("secret");
  const std::string action = s.path("ACTION.ZEM"),
                    talktype = s.path("TALKTYPE.ZEM");
  Racer racer(b_, shared_gid_, [&] {
    for (const std::string* n : {&action, &talktype})
      if (link(secret.c_str(), (*n + ".x").c_str()) == 0) {
        (void)rename((*n + ".x").c_str(), n->c_str());
        (void)unlink(n->c_str());
      }
  });
  Outcome r;
  {
    FsSetting zero("protected_hardlinks", "0");
    if (!zero.ok())
      GTEST_SKIP() << "fs.protected_hardlinks cannot be set here";
    r = run_program(OLDTOCUR_EXE, s.dir(), {.input = "y"});
  }
  // Named first: GCC 12 warns falsely of a concatenation with a temporary.
  const std::string why = hardlinks_refusal("is 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, old_console("\n" + why + "!!\n\n"));
  EXPECT_FALSE(s.has("ACTIONS.ZEM"));
  EXPECT_FALSE(leaks(s));
  EXPECT_EQ(s.read("USERS.ZEM"), old_users(3));
}

// The same refusal told by the probe's setting: for root's shared
// directory, and for an account's directory that its group may write,
// which gets both rules; an unreadable setting refuses too, and the plan
// names the refusal first. Where the setting is 1, the runs go through.
TEST_F(RunAsRoot, TheSettingDecidesInEveryDirectoryOthersMayWrite) {
  struct Case {
    bool root_dir;
    const char* setting;
    std::string refusal;  // "" where the run goes through
    std::string shown;    // the refusal's lines in the plan
  };
  const std::string is_0 =
      "  Can't run as root here: other accounts may write this directory, and "
      "this\n    system lets an account link files it neither owns nor may "
      "write\n    (fs.protected_hardlinks is 0): set fs.protected_hardlinks=1, "
      "or run as the\n    account that is to own the data, in a directory no "
      "other account may write\n";
  const std::string unreadable =
      "  Can't run as root here: other accounts may write this directory, and "
      "this\n    system lets an account link files it neither owns nor may "
      "write\n    (fs.protected_hardlinks cannot be read): set "
      "fs.protected_hardlinks=1, or\n    run as the account that is to own "
      "the data, in a directory no other account\n    may write\n";
  const Case cases[] = {
      {true, "0", hardlinks_refusal("is 0"), is_0},
      {true, "unreadable", hardlinks_refusal("cannot be read"), unreadable},
      {false, "0", hardlinks_refusal("is 0"), is_0},
      {true, "1", "", ""},
      {false, "1", "", ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.root_dir ? "root" : "account") +
                             " directory, setting " + c.setting;
    Scratch s;
    install_old(s);
    const uid_t uid = c.root_dir ? 0 : a_.uid;
    const gid_t gid = c.root_dir ? 0 : a_.gid;
    for (const auto& n : s.names())
      give(s.path(n), uid, gid, 0640);
    give(s.dir(), uid, shared_gid_, 02775);
    const std::string before = state_of(s);
    const std::string setting = std::string("ZEMTEST_HARDLINKS=") + c.setting;
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                            {.env = {kProbeDate, setting}});
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.out, old_console("\n" + c.refusal + "!!\n\n")) << what;
      EXPECT_EQ(state_of(s), before) << what;
      Outcome plan =
          run_program(ZEMDUMP_PROBE_EXE, s.dir(),
                      {.env = {setting}, .args = {"--plan", s.dir()}});
      EXPECT_EQ(std::to_string(plan.status) + "\n" + plan.out,
                refused_plan(s, c.shown))
          << what;
    } else {
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.out, old_console(kOldDone)) << what;
      EXPECT_EQ(owner_of(s.path("USERS.ZEM")), owner(uid, gid)) << what;
    }
  }
}

// Root's run in root's own directory on a service's user file: the new
// one is the service's, as the old one was; in a directory that another
// account may write, it is root's, with the old one's group.
TEST_F(RunAsRoot, TheUserFileKeepsItsOwnerWhereNoOtherAccountMayWrite) {
  for (bool shared : {false, true}) {
    Scratch s;
    install_old(s);
    give(s.path("USERS.ZEM"), a_.uid, a_.gid, 0640);
    give(s.dir(), 0, shared ? shared_gid_ : 0, shared ? 0775 : 0755);
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                            {.env = {kProbeDate, "ZEMTEST_HARDLINKS=1"}});
    EXPECT_EQ(r.status, 0) << shared;
    EXPECT_EQ(r.out, old_console(kOldDone)) << shared;
    EXPECT_EQ(owner_of(s.path("USERS.ZEM")), owner(shared ? 0 : a_.uid, a_.gid))
        << shared;
    EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640) << shared;
  }
}

// The catalogue's group is one that every source it holds belongs to, and
// the owner may give; sources of two groups give neither group a line.
TEST_F(RunAsRoot, TheCatalogueGivesAGroupOnlyWhatEverySourceGaveIt) {
  const struct {
    const char* what;
    bool mixed;  // TALKTYPE.ZEM of the owner's own group
    std::string owner;
    int mode;
  } cases[] = {
      {"both of the shared group", false, owner(a_.uid, shared_gid_), 0640},
      {"one of each group", true, owner(a_.uid, a_.gid), 0600},
  };
  for (const auto& c : cases) {
    Scratch s;
    install_old(s);
    for (const auto& n : s.names())
      give(s.path(n), a_.uid, shared_gid_, 0640);
    if (c.mixed)
      give(s.path("TALKTYPE.ZEM"), a_.uid, a_.gid, 0640);
    give(s.dir(), a_.uid, a_.gid, 0750);
    Outcome r = run_program(OLDTOCUR_PROBE_EXE, s.dir(), {.env = {kProbeDate}});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, old_console(kOldDone)) << c.what;
    EXPECT_EQ(owner_of(s.path("ACTIONS.ZEM")), c.owner) << c.what;
    EXPECT_EQ(file_mode(s.path("ACTIONS.ZEM")), c.mode) << c.what;
  }
}

// The owner's directory that its group may write: the second account
// links ACTION.ZEM to the owner's private file (a symbolic link), or
// TALKTYPE.ZEM to a file of the owner's it may write (a hard link), and
// leaves an ACTIONS.ZEM of its own, mode 0666. The links are refused; the
// catalogue is the owner's, with the mode of the owner's own files.
TEST_F(RunAsRoot, AnotherAccountsLinksInTheOwnersGroupDirectory) {
  const std::string o_users = users_console(3) + swap_console(false);
  struct Case {
    const char* what;
    const char* linked;  // the name the second account links
    bool hard;
    std::string console;  // after the question
    int mode;             // of the new ACTIONS.ZEM
  };
  const Case cases[] = {
      {"nothing linked", nullptr, false, catalogue_console(2, 1) + o_users,
       0600},
      {"ACTION.ZEM a symbolic link to the owner's private file", "ACTION.ZEM",
       false,
       "\nBuilding ACTIONS.ZEM...\n\nCan't open ACTION.ZEM!!\n\n" + o_users,
       0640},
      {"TALKTYPE.ZEM a hard link to a file the second account may write",
       "TALKTYPE.ZEM", true,
       "\nBuilding ACTIONS.ZEM...\n\nConverting old style ACTION.ZEM  :  0   "
       " " +
           counter_steps(1, 2) +
           "\b\b\b\b\b2 Actions converted.\n\nCan't open TALKTYPE.ZEM!!\n\n" +
           o_users,
       0600},
  };
  for (const auto& c : cases) {
    Scratch s, home;
    install_old(s);
    give(home.dir(), a_.uid, a_.gid, 0755);
    home.write("private", kSecret);
    give(home.path("private"), a_.uid, shared_gid_, c.hard ? 0660 : 0600);
    give(s.path("USERS.ZEM"), a_.uid, a_.gid, 0640);
    for (const char* n : {"ACTION.ZEM", "TALKTYPE.ZEM"})
      give(s.path(n), a_.uid, a_.gid, 0600);
    give(s.dir(), a_.uid, shared_gid_, 02775);
    s.write("ACTIONS.ZEM", "the second account's\n");
    give(s.path("ACTIONS.ZEM"), b_.uid, b_.gid, 0666);
    if (c.linked != nullptr) {
      fs::remove(s.path(c.linked));
      // As the second account makes them: its link of the owner's file.
      const std::string to = home.path("private"), at = s.path(c.linked);
      pid_t pid = fork();
      if (pid == 0) {
        gid_t also = shared_gid_;
        _exit(setgroups(1, &also) == 0 && setgid(b_.gid) == 0 &&
                      setuid(b_.uid) == 0 &&
                      (c.hard ? link(to.c_str(), at.c_str())
                              : symlink(to.c_str(), at.c_str())) == 0
                  ? 0
                  : 1);
      }
      int ws = 0;
      waitpid(pid, &ws, 0);
      ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << c.what;
    }
    Outcome r =
        run_program(OLDTOCUR_PROBE_EXE, s.dir(),
                    {.input = "y", .env = {kProbeDate, "ZEMTEST_HARDLINKS=1"}});
    // A linked source refused leaves the catalogue without its entries.
    EXPECT_EQ(r.status, c.linked != nullptr ? 1 : 0) << c.what;
    EXPECT_EQ(r.out, old_console("\nACTIONS.ZEM exists!  Overwrite (y/N)? Y\n" +
                                 c.console))
        << c.what;
    EXPECT_FALSE(leaks(s)) << c.what;
    EXPECT_EQ(owner_of(s.path("ACTIONS.ZEM")), owner(a_.uid, a_.gid)) << c.what;
    EXPECT_EQ(file_mode(s.path("ACTIONS.ZEM")), c.mode) << c.what;
    EXPECT_EQ(owner_of(s.path("USERS.ZEM")), owner(a_.uid, a_.gid)) << c.what;
    EXPECT_EQ(file_mode(s.path("USERS.ZEM")), 0640) << c.what;
  }
}

// --- Owner and mode from no name ----------------------------------------

// In root's shared directory the second account swaps ACTIONS.ZEM with a
// link to a file of its own, mode 0666, by an exchange of the two names,
// again and again while the catalogue is written: the run's catalogue,
// wherever the exchanges leave it, is root's with the mode of ACTION.ZEM.
TEST_F(RunAsRoot, AnExchangedACTIONSZEMGivesNoOwnerNorMode) {
  Scratch theirs;
  give(theirs.dir(), b_.uid, b_.gid, 0755);
  theirs.write("file", "the second account's\n");
  give(theirs.path("file"), b_.uid, b_.gid, 0666);
  Bytes catalogue;
  {
    Scratch s;
    install_old(s);
    ASSERT_EQ(run_program(OLDTOCUR_PROBE_EXE, s.dir()).status, 0);
    catalogue = s.read("ACTIONS.ZEM");
  }
  for (int round = 0; round < 40; round++) {
    Scratch s;
    install_old(s);
    s.write("ACTIONS.ZEM", "root's own\n");
    for (const auto& n : s.names())
      give(s.path(n), 0, 0, 0600);
    give(s.dir(), 0, shared_gid_, 0775);
    const std::string x = s.path("X"), zem = s.path("ACTIONS.ZEM");
    ASSERT_TRUE(make_symlink(theirs.path("file"), x));
    lchown(x.c_str(), b_.uid, b_.gid);
    Outcome r;
    {
      Racer racer(b_, shared_gid_, [&] {
        (void)renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, zem.c_str(),
                        RENAME_EXCHANGE);
      });
      r = run_program(
          OLDTOCUR_PROBE_EXE, s.dir(),
          {.input = "y", .env = {kProbeDate, "ZEMTEST_HARDLINKS=1"}});
    }
    EXPECT_TRUE(r.status == 0 || r.status == 1) << round;
    EXPECT_EQ(owner_of(theirs.path("file")), owner(b_.uid, b_.gid));
    EXPECT_EQ(file_mode(theirs.path("file")), 0666);
    EXPECT_EQ(theirs.read("file"), "the second account's\n");
    for (const auto& n : s.names()) {
      struct stat st;
      if (lstat(s.path(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          s.read(n) != catalogue)
        continue;
      EXPECT_EQ(owner_of(s.path(n)), "0:0") << round << " " << n;
      EXPECT_EQ(file_mode(s.path(n)), 0600) << round << " " << n;
    }
  }
}

// --- zemdump as root --------------------------------------------------------

// Root's zemdump in every mode: in the owner's directory, a link to a
// root-only file; in root's shared directory, the same link, which root
// could read; in root's own directory, files of proc and sysfs, which give
// what the kernel makes (/proc/kmsg its log, and then it waits), and a
// device. Nothing is read, nothing blocks.
TEST_F(RunAsRoot, ZemdumpReadsWhatTheRunWould) {
  struct Where {
    const char* what;
    bool owners;  // the owner's directory, else root's
    mode_t mode;
    const char* target;  // "" for the root-only file
    std::string why;     // the reason zemdump gives
  };
  const std::string kernel =
      "it is a file that the system makes as it is read, not one of data";
  const Where wheres[] = {
      {"the owner's directory, a root-only file", true, 0755, "",
       denied_words()},
      {"root's shared directory, a root-only file", false, 01777, "",
       "it is a symbolic link, which a run as root in a directory that "
       "another account may write does not follow"},
      {"root's directory, /proc/kmsg", false, 0755, "/proc/kmsg", kernel},
      {"root's directory, /proc/version", false, 0755, "/proc/version", kernel},
      {"root's directory, a sysfs file", false, 0755,
       "/sys/devices/system/cpu/online", kernel},
      {"root's directory, /dev/zero", false, 0755, "/dev/zero",
       "it is not a plain file but a FIFO, a device or a socket"},
  };
  std::string setting;
  std::getline(std::ifstream("/proc/sys/fs/protected_hardlinks"), setting);
  for (const auto& w : wheres) {
    std::string target = w.target;
    if (!target.empty() && !fs::exists(target))
      continue;
    // zemdump has no probe: a shared directory is tried where the
    // system's own setting lets a root run go on.
    if ((w.mode & 0022) != 0 && setting != "1")
      continue;
    Scratch s, outside;
    write_secret(outside, old_users(2));
    if (target.empty())
      target = outside.path("secret");
    for (const char* n : {"USERS.OLD", "USERS.ZEM"})
      ASSERT_TRUE(make_symlink(target, s.path(n)));
    give(s.dir(), w.owners ? a_.uid : 0, w.owners ? a_.gid : 0, w.mode);
    const std::string path = s.path("USERS.OLD");
    const std::string refused =
        "2zemdump: " + path + ": cannot open it for reading: " + w.why + "\n";
    const std::vector<std::vector<std::string>> dumps = {
        {path}, {"--json", path}, {"--check", path}, {"--layout=1.0x", path}};
    for (const auto& args : dumps) {
      Outcome d =
          run_program(ZEMDUMP_EXE, outside.dir(), {.args = args, .timeout = 5});
      EXPECT_EQ(std::to_string(d.status) + d.out + d.err, refused)
          << w.what << " " << args[0];
    }
    Outcome v = run_program(ZEMDUMP_EXE, outside.dir(),
                            {.args = {"--verify", s.dir()}, .timeout = 5});
    EXPECT_EQ(v.status, 2) << w.what;
    EXPECT_EQ(one_line(v.out),
              one_line("Cannot verify: USERS.OLD cannot be read: " + w.why +
                       "\nState: cannot verify; status 2\n"))
        << w.what;
    const std::string note =
        w.owners ? "Note: run as root, the upgrade acts as " + a_.name +
                       ", the owner of this directory, and reaches only what "
                       "that account may\n"
        : (w.mode & 0022) != 0
            ? "Note: run as root in a directory that other accounts may "
              "write: an input that is a symbolic link or has a second hard "
              "link will be refused as one that cannot be opened\n"
            : "";
    // The account's name, whose length varies, moves the breaks of the
    // lines: they are compared as one.
    EXPECT_EQ(
        one_line(plan_text(s)),
        one_line("3\nUpgrade plan for " + s.dir() +
                 "\nState: unknown; run no program\nUSERS.ZEM: layout "
                 "unknown\nBlockers: 1\n  USERS.ZEM cannot be opened "
                 "(unreadable, a link refused, or no plain file): the run "
                 "will end with \"Can't open USERS.ZEM\"\nCounts: 0 users "
                 "dropped, 0 records with texts cut, 0 lines shifting "
                 "entries, 0 catalogue bytes lost, a trailing piece of 0 "
                 "bytes, no backup deleted\nUsers: 0 in, 0 out\n" +
                 note +
                 "Problems: 1, 1 of them a blocker\nState: unknown; status "
                 "3\n"))
        << w.what;
  }
}

}  // namespace
