// The overwrite question answered at a real terminal: a pseudo-terminal
// whose slave side is the program's console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "installation.h"

namespace {

const char kQuestion[] = "\nACTIONS.ZEM exists!  Overwrite (y/N)? ";
const char kAction[] = "wave\nYou wave.\n%s waves.\n%s waves at %t.\n";
const char kTalk[] = "say\nYou say\n%s says\n%s says to %t\n";
const std::string kNoUsers =
    "Converting old style USERS.ZEM:  0    \nCan't open USERS.ZEM!!\n\n"
    "USERS.ZEM: " +
    missing_words() + "\n";

// How the program is started on the terminal.
enum class Start {
  leader,  // as the session's leader itself
  // as a shell starts a job: in a process group of its own, the
  // terminal's foreground, whose parent waits for it in the session and
  // ends as it ends; only such a job stops at Ctrl-Z
  job,
};

class Terminal {
 public:
  // Runs argv (oldtocur itself unless given) in dir on a new terminal,
  // with the signal ignored (as nohup does) if one is given.
  explicit Terminal(const std::string& dir,
                    std::vector<std::string> argv = {OLDTOCUR_EXE},
                    int ignored = 0, Start start = Start::leader) {
    struct winsize ws = {24, 80, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    EXPECT_EQ(tcgetattr(slave_, &before_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      if (ignored != 0)
        signal(ignored, SIG_IGN);
      if (chdir(dir.c_str()) != 0)
        _exit(127);
      if (start == Start::job)
        run_as_job();
      std::vector<char*> args;
      for (auto& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Terminal() {
    close(master_);
    close(slave_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Reads the program's output until it holds text, or for at most
  // seconds.
  bool wait_for(const std::string& text, int seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || read_some(100) == gone)
        return false;
    }
    return true;
  }

  // The output as the screen shows it, without the escape sequences that
  // Wine draws it with, around each character at times.
  std::string drawn() const {
    std::string text;
    for (std::size_t i = 0; i < out_.size(); i++) {
      if (out_[i] != '\x1b' || i + 1 >= out_.size() || out_[i + 1] != '[') {
        text += out_[i];
        continue;
      }
      for (i += 2; i < out_.size() && (out_[i] < 0x40 || out_[i] > 0x7e); i++) {
      }
    }
    return text;
  }

  // As wait_for, in the output as the screen shows it.
  bool wait_for_drawn(const std::string& text, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (drawn().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || read_some(100) == gone)
        return false;
    }
    return true;
  }

  // Waits for the program to end and collects the rest of its output.
  int finish() {
    int ws = 0;
    waitpid(pid_, &ws, 0);
    while (read_some(50) == got) {
    }
    return ws;
  }

  void kill_it(int sig) { kill(pid_, sig); }

  // The process group in the terminal's foreground: the job's.
  pid_t foreground() const { return tcgetpgrp(master_); }

  // Waits, for at most 5 s, until the job is stopped.
  bool wait_until_stopped() {
    const std::string stat = "/proc/" + std::to_string(foreground()) + "/stat";
    for (int i = 0; i < 5000; i++) {
      std::string s = slurp(stat);
      std::size_t paren = s.rfind(')');
      if (paren != std::string::npos && s.compare(paren, 3, ") T") == 0)
        return true;
      usleep(1000);
    }
    return false;
  }

  // Waits, for at most 5 s, until the program has the terminal in the mode
  // it reads the key in: no echo, no line editing.
  bool wait_for_key_mode() {
    for (int i = 0; i < 5000; i++) {
      struct termios now;
      if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & (ECHO | ICANON)) == 0)
        return true;
      usleep(1000);
    }
    return false;
  }

  const std::string& out() const { return out_; }

  bool settings_restored() {
    struct termios after;
    tcgetattr(slave_, &after);
    return before_.c_iflag == after.c_iflag &&
           before_.c_oflag == after.c_oflag &&
           before_.c_lflag == after.c_lflag &&
           before_.c_cflag == after.c_cflag &&
           std::memcmp(before_.c_cc, after.c_cc, sizeof after.c_cc) == 0;
  }

  int unread_input() {
    int n = -1;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }

 private:
  // In the child that leads the session: the job is forked off into the
  // foreground, and this process waits for it and ends as it ends.
  static void run_as_job() {
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      while (tcgetpgrp(0) != getpid())
        usleep(1000);
      return;
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    int ws = 0;
    while (waitpid(job, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(ws)) {
      signal(WTERMSIG(ws), SIG_DFL);
      raise(WTERMSIG(ws));
    }
    _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 127);
  }

  static std::string slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char buf[512];
      std::size_t n = std::fread(buf, 1, sizeof buf, f);
      s.assign(buf, n);
      std::fclose(f);
    }
    return s;
  }

  enum Read { got, none_yet, gone };
  Read read_some(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
      return none_yet;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0)
      return gone;
    out_.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  struct termios before_;
  std::string out_;
};

struct Catalogue : Scratch {
  Catalogue() {
    write("ACTION.ZEM", kAction);
    write("TALKTYPE.ZEM", kTalk);
    write("ACTIONS.ZEM", "old catalogue");
  }
};

// The console as the terminal shows it: each LF output as CR LF.
std::string screen(const std::string& answer_echo, bool rebuilt) {
  return crlf(kOldBanner + std::string(kQuestion) + answer_echo +
              (rebuilt ? catalogue_console(1, 1) : "") + kNoUsers);
}

struct PtyCase {
  const char* what;
  std::string keys;
  std::string echo;
  bool rebuilt;
  std::string later = "";  // the rest of the key, a few ms after the first
};

TEST(KeyAtATerminal, TakesOneKeyWithoutEnterOrEcho) {
  const PtyCase cases[] = {
      {"y", "y", "Y\n", true},
      {"n", "n", "N\n\n", false},
      {"Enter is code 13", "\r", "\r\n\n", false},
      {"Ctrl-C is a key", "\x03", "\x03\n\n", false},
      {"Ctrl-S is a key", "\x13", "\x13\n\n", false},
      {"cursor key is code 0", "\x1b[A", std::string("\0\n\n", 3), false},
      {"function key is code 0", "\x1bOP", std::string("\0\n\n", 3), false},
      {"F5 is code 0", "\x1b[15~", std::string("\0\n\n", 3), false},
      {"a lone Esc is code 27", "\x1b", "\x1b\n\n", false},
      {"no and Enter: the n is the answer", "no\r", "N\n\n", false},
      {"yes and Enter: the y is the answer", "yes\r", "Y\n", true},
      {"a cursor key over a slow line", "\x1b", std::string("\0\n\n", 3), false,
       "[B"},
      {"a two-byte UTF-8 key", "\xc3", "\xc3\n\n", false, "\xa9"},
      {"a three-byte UTF-8 key", "\xe2", "\xe2\n\n", false, "\x82\xac"},
  };
  for (const auto& c : cases) {
    Catalogue inst;
    Terminal t(inst.dir());
    ASSERT_TRUE(t.wait_for(kQuestion)) << c.what << visible(t.out());
    // The question shows a moment before the terminal leaves line mode; a
    // key typed in that moment is echoed by the terminal, as for any
    // program. A person is slower than that.
    ASSERT_TRUE(t.wait_for_key_mode()) << c.what;
    t.type(c.keys);
    if (!c.later.empty()) {
      usleep(5000);
      t.type(c.later);
    }
    int ws = t.finish();
    // No USERS.ZEM: no upgrade, status 1.
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << c.what;
    EXPECT_EQ(visible(t.out()), visible(screen(c.echo, c.rebuilt))) << c.what;
    EXPECT_TRUE(t.settings_restored()) << c.what;
    EXPECT_EQ(t.unread_input(), 0) << c.what << ": rest of the key leaked";
    EXPECT_EQ(inst.read("ACTIONS.ZEM") == "old catalogue", !c.rebuilt)
        << c.what;
  }
}

TEST(KeyAtATerminal, AKeyTypedAheadIsTheAnswer) {
  Catalogue inst;
  Terminal t(inst.dir());
  t.type("y");
  t.finish();
  EXPECT_NE(inst.read("ACTIONS.ZEM"), "old catalogue");
  EXPECT_TRUE(t.settings_restored());
}

TEST(KeyAtATerminal, TheTerminalComesBackWhenTheProgramIsKilled) {
  for (int sig : {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                  SIGPROF, SIGXCPU}) {
    Catalogue inst;
    Terminal t(inst.dir());
    ASSERT_TRUE(t.wait_for(kQuestion));
    ASSERT_TRUE(t.wait_for_key_mode());
    t.kill_it(sig);
    int ws = t.finish();
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << sig;
    EXPECT_TRUE(t.settings_restored()) << sig;
    EXPECT_EQ(inst.read("ACTIONS.ZEM"), "old catalogue");
  }
}

// A signal ignored at the start (nohup's SIGHUP) stays ignored while the
// question waits, and so is SIGPIPE, which a console that has gone would
// raise: the run waits on for its key and goes on.
TEST(KeyAtATerminal, IgnoredSignalsStayIgnoredAtTheQuestion) {
  for (int ignored : {SIGHUP, 0}) {
    int sig = ignored != 0 ? ignored : SIGPIPE;
    Catalogue inst;
    Terminal t(inst.dir(), {OLDTOCUR_EXE}, ignored);
    ASSERT_TRUE(t.wait_for(kQuestion));
    ASSERT_TRUE(t.wait_for_key_mode());
    t.kill_it(sig);
    usleep(100000);
    t.type("n");
    int ws = t.finish();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << sig;
    EXPECT_EQ(visible(t.out()), visible(screen("N\n\n", false))) << sig;
    EXPECT_TRUE(t.settings_restored()) << sig;
  }
}

// How long another process's open of path for writing takes, at most
// limit.
std::chrono::duration<double> time_to_open_for_writing(
    const std::string& path, std::chrono::duration<double> limit) {
  auto start = std::chrono::steady_clock::now();
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(path.c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int ws = 0;
  while (waitpid(writer, &ws, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(writer, SIGKILL);
      waitpid(writer, &ws, 0);
      break;
    }
    usleep(200);
  }
  return std::chrono::steady_clock::now() - start;
}

// Ctrl-Z while the run watches USERS.ZEM: the stopped run holds no writer
// up, and once continued it goes on to its end, taking every length anew.
TEST(StoppedRun, HoldsNoWriterUp) {
  Scratch inst, side;
  inst.write("USERS.ZEM", previous_users(3, 'm'));
  // Paused just before the mode of USERS.NEW is set: every user read and
  // converted, USERS.ZEM still open and watched.
  const std::string pause = "ZEMTEST_PAUSE=mode:1:" + side.path("go");
  Terminal t(inst.dir(), {"env", pause, PRVTOCUR_PROBE_EXE}, 0, Start::job);
  ASSERT_TRUE(t.wait_for("probe: paused\r\n")) << visible(t.out());
  t.type("\x1a");
  ASSERT_TRUE(t.wait_until_stopped()) << visible(t.out());
  auto took =
      time_to_open_for_writing(inst.path("USERS.ZEM"), std::chrono::seconds(3));
  EXPECT_LT(took.count(), 0.5);
  side.write("go", "");
  kill(-t.foreground(), SIGCONT);
  int ws = t.finish();
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  const std::string users = prv_users_console(3);
  const std::size_t summary = users.rfind("\b\b\b\b\b");
  EXPECT_EQ(visible(t.out()),
            visible(crlf(kPrvBanner + users.substr(0, summary)) +
                    "probe: paused\r\n^Z" +
                    crlf(users.substr(summary) + swap_console(false))));
  Scratch plain;
  plain.write("USERS.ZEM", previous_users(3, 'm'));
  ASSERT_EQ(run_program(PRVTOCUR_EXE, plain.dir()).status, 0);
  EXPECT_EQ(inst.read("USERS.ZEM"), plain.read("USERS.ZEM"));
  EXPECT_EQ(inst.read("USERS.OLD"), previous_users(3, 'm'));
}

// The Windows program under Wine, whose console reads its keys from the
// Unix terminal it was started on. Wine draws the screen with escape
// sequences of its own, so the console is not compared here; the answer
// and what is left for the shell are.
TEST(KeyUnderWine, TakesOneKeyAndLeavesNothingForTheShell) {
  const char* exe = std::getenv("ZEM_WINE_OLDTOCUR");
  if (exe == nullptr)
    GTEST_SKIP() << "ZEM_WINE_OLDTOCUR names no Windows oldtocur.exe";
  const struct {
    const char* what;
    std::string keys;
    bool rebuilt;
  } cases[] = {
      {"y", "y", true},
      {"n", "n", false},
      {"Enter", "\r", false},
      {"cursor key", "\x1b[A", false},
      {"no and Enter", "no\r", false},
      {"yes and Enter", "yes\r", true},
      // A refusal, not the end of the run.
      {"Ctrl-C", "\x03", false},
  };
  for (const auto& c : cases) {
    Catalogue inst;
    Terminal t(inst.dir(), {"wine", exe});
    ASSERT_TRUE(t.wait_for("(y/N)?", 60)) << c.what << visible(t.out());
    // The question shows a moment before the run waits for its key; a
    // Ctrl-C in that moment ends the run, as on Linux, where the terminal
    // is still in line mode then. A person is slower than that.
    if (c.keys == "\x03")
      usleep(200000);
    t.type(c.keys);
    int ws = t.finish();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << c.what;
    EXPECT_EQ(inst.read("ACTIONS.ZEM") == "old catalogue", !c.rebuilt)
        << c.what;
    EXPECT_EQ(t.unread_input(), 0) << c.what << ": left for the shell";
  }
}

// Ctrl-C anywhere else in a run ends it with STATUS_CONTROL_C_EXIT, of
// which Wine keeps the low byte as the exit status: in the user stage at
// once, the users untouched; in the swap once the names are in place and
// the closing line is out.
TEST(KeyUnderWine, CtrlCElsewhereEndsTheRun) {
  const char* probe = std::getenv("ZEM_WINE_PROBE");
  if (probe == nullptr)
    GTEST_SKIP() << "ZEM_WINE_PROBE names no Windows prvtocur_probe.exe";
  const int kControlCExit = 0xC000013A & 0xff;
  for (bool in_swap : {false, true}) {
    Scratch inst, side;
    const Bytes users = previous_users(3, 'm');
    inst.write("USERS.ZEM", users);
    const std::string pause = std::string("ZEMTEST_PAUSE=") +
                              (in_swap ? "rename:1:" : "mode:1:") +
                              side.path("go");
    Terminal t(inst.dir(), {"env", pause, "wine", probe});
    // Wine draws a blank as a move of the cursor.
    ASSERT_TRUE(t.wait_for_drawn("paused", 60)) << visible(t.out());
    t.type("\x03");
    if (in_swap) {
      usleep(300000);  // time for the console to hand the event over
      side.write("go", "");
    }
    int ws = t.finish();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == kControlCExit)
        << in_swap << " " << ws;
    EXPECT_EQ(t.drawn().find("All") != std::string::npos, in_swap);
    EXPECT_EQ(inst.read(in_swap ? "USERS.OLD" : "USERS.ZEM"), users);
    if (in_swap) {
      EXPECT_EQ(inst.read("USERS.ZEM").size(), 3u * 2048);
      EXPECT_FALSE(inst.has("USERS.NEW"));
    }
  }
}

// zemdump.exe on a console of Wine's, drawn on a Unix terminal in UTF-8:
// the name of a folder in any letters is shown whole, as its characters,
// not as the bytes of the console's code page.
TEST(ConsoleUnderWine, ZemdumpShowsANameInAnyLetters) {
  const char* exe = std::getenv("ZEM_WINE_ZEMDUMP");
  if (exe == nullptr)
    GTEST_SKIP() << "ZEM_WINE_ZEMDUMP names no Windows zemdump.exe";
  Scratch s;
  const std::string name = "\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5";
  s.make_dir(name);
  Terminal t(s.dir(), {"env", "LC_ALL=C.UTF-8", "wine", exe, "--plan", name});
  EXPECT_TRUE(t.wait_for("\\" + name, 60)) << visible(t.out());
  int ws = t.finish();
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << visible(t.out());
}

}  // namespace
