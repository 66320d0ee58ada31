// The Linux build and the Windows build (under Wine) on one folder, as two
// machines on a share: neither sees the other's flock or mutex, and the
// lock of byte 0x40000000 of USERS.ZEM keeps the second run out either
// way round.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "installation.h"

namespace {

// A run that waits at its question until answered.
class AtTheQuestion {
 public:
  AtTheQuestion(const std::vector<std::string>& argv, const std::string& dir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
      for (int fd : {in[0], in[1], out[0], out[1]})
        close(fd);
      std::vector<char*> args;
      for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    const std::string question = "Overwrite (y/N)? ";
    char c;
    while (!asked_ && read(out_, &c, 1) == 1) {
      seen_ += c;
      asked_ = seen_.size() >= question.size() &&
               seen_.compare(seen_.size() - question.size(), question.size(),
                             question) == 0;
    }
  }

  ~AtTheQuestion() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_})
      if (fd >= 0)
        close(fd);
  }

  bool asked() const { return asked_; }

  // Answers key and waits for the end of the run.
  Outcome answer(char key) {
    Outcome r;
    if (write(in_, &key, 1) != 1)
      return r;
    close(in_);
    in_ = -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0)
      seen_.append(buf, static_cast<std::size_t>(n));
    int ws = 0;
    waitpid(pid_, &ws, 0);
    pid_ = -1;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = seen_;
    return r;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string seen_;
  bool asked_ = false;
};

std::string crlf(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n')
      r += '\r';
    r += c;
  }
  return r;
}

// Each pair: the run that waits at its question, and the one that comes
// then. A second Wine prefix is a second Wine session, sharing with the
// first nothing but the host's record locks, as a second machine would.
TEST(TwoMachines, NoTwoBuildsOrSessionsRunAtOnceOnOneFolder) {
  const char* wine_exe = std::getenv("ZEM_WINE_OLDTOCUR");
  if (wine_exe == nullptr)
    GTEST_SKIP() << "ZEM_WINE_OLDTOCUR names no Windows oldtocur.exe";
  const std::vector<std::string> linux_run = {OLDTOCUR_EXE};
  const std::vector<std::string> windows_run = {"wine", wine_exe};
  struct Pair {
    const char* what;
    std::vector<std::string> first, second;
  };
  std::vector<Pair> pairs = {
      {"Windows first, then Linux", windows_run, linux_run},
      {"Linux first, then Windows", linux_run, windows_run},
  };
  if (const char* other = std::getenv("ZEM_WINE_PREFIX2"))
    pairs.push_back(
        {"a Wine session, then one of another prefix",
         windows_run,
         {"env", std::string("WINEPREFIX=") + other, "wine", wine_exe}});
  // Each build in its own system's word for the directory.
  const auto refused = [](bool on_wine) {
    return std::string(kOldBanner) + "\nAnother upgrade is running in this " +
           (on_wine ? "folder" : "directory") + "!!\n\n";
  };
  for (const auto& p : pairs) {
    Scratch s;
    s.write("ACTION.ZEM", kTwoActions);
    s.write("TALKTYPE.ZEM", kOneTalkType);
    s.write("ACTIONS.ZEM", "kept catalogue");
    const Bytes users = old_users(3);
    s.write("USERS.ZEM", users);
    AtTheQuestion first(p.first, s.dir());
    ASSERT_TRUE(first.asked()) << p.what;
    const bool second_on_wine = p.second.back() == wine_exe;
    Outcome second = run_program(
        p.second[0] == OLDTOCUR_EXE ? p.second[0] : "/usr/bin/" + p.second[0],
        s.dir(),
        {.args =
             std::vector<std::string>(p.second.begin() + 1, p.second.end())});
    EXPECT_EQ(second.status, 1) << p.what;
    EXPECT_EQ(visible(second.out),
              visible(second_on_wine ? crlf(refused(true)) : refused(false)))
        << p.what;
    EXPECT_EQ(s.read("USERS.ZEM"), users) << p.what;
    Outcome r = first.answer('n');
    EXPECT_EQ(r.status, 0) << p.what << visible(r.out);
    EXPECT_EQ(s.read("USERS.OLD"), users) << p.what;
    EXPECT_EQ(s.read("USERS.ZEM").size(), 3u * 2048) << p.what;
  }
}

}  // namespace
