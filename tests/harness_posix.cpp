// The harness's services that differ between systems: POSIX.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "harness.h"

Outcome run_program(const std::string& exe, const std::string& dir,
                    const RunOptions& o) {
  // Standard input and standard error are files in side, apart from dir, so only standard output
  // has to be drained while the program runs.
  Scratch side;
  std::string in_path = "/dev/null";
  if (o.input) {
    in_path = side.path("stdin");
    side.write("stdin", *o.input);
  }
  // A pipe, as no file-size limit applies to it.
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");

  pid_t pid = fork();
  if (pid == 0) {
    if (o.output == Output::file) {
      // Each case replaces out[1], so the one dup2 below serves them all. If an open fails, out[1]
      // is -1, dup2 fails too and the child exits with 127.
      close(out[1]);
      out[1] = open(side.path("stdout").c_str(), O_WRONLY | O_CREAT, 0644);
    } else if (o.output == Output::full_disk) {
      close(out[1]);
      out[1] = open("/dev/full", O_WRONLY);
    } else if (o.output == Output::closed_pipe) {
      int dead[2];
      if (pipe(dead) != 0)
        _exit(127);
      // With the only read end gone, a write to this pipe raises SIGPIPE, or fails with EPIPE
      // where that signal is ignored.
      close(dead[0]);
      close(out[1]);
      out[1] = dead[1];
    }
    int in = open(in_path.c_str(), O_RDONLY);
    int err = open(side.path("stderr").c_str(), O_WRONLY | O_CREAT, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 ||
        dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    close(out[0]);
    close(out[1]);
    // As a shell starts it, whatever this test program does with signals.
    signal(SIGPIPE, SIG_DFL);
    // A fault signal leaves no core file among the files a test compares.
    struct rlimit no_core = {0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    // The limit, the umask and a pending alarm all outlast execv, so they are set here and govern
    // the program itself.
    if (o.file_size_limit >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(o.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        _exit(127);
    }
    // putenv keeps the pointer rather than a copy; the strings belong to o, which lives until
    // execv replaces this process.
    for (const auto& e : o.env)
      putenv(const_cast<char*>(e.c_str()));
    if (o.umask >= 0)
      umask(static_cast<mode_t>(o.umask));
    if (o.timeout > 0)
      alarm(o.timeout);
    // This has to follow the dup2 calls, which would open the three descriptors again.
    if (o.closed_standard)
      for (int fd = 0; fd <= 2; fd++)
        close(fd);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : o.args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the
    // child copied from the test program.
    _exit(127);
  }
  // While the parent holds a write end, the read loop below can never see the end of the output.
  close(out[1]);
  Outcome r;
  char buf[4096];
  ssize_t n;
  // Draining comes before waitpid: a program that fills the pipe blocks until somebody reads, and
  // would never end.
  while ((n = read(out[0], buf, sizeof buf)) > 0)
    r.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  // The file is absent when the child gave up before opening it.
  if (side.has("stderr"))
    r.err = side.read("stderr");
  if (o.output == Output::file && side.has("stdout"))
    r.out = side.read("stdout");
  if (WIFEXITED(ws))
    r.status = WEXITSTATUS(ws);
  else if (WIFSIGNALED(ws))
    r.signal = WTERMSIG(ws);
  r.killed = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL;
  return r;
}

bool output_faults() { return true; }

bool file_size_limits() { return true; }

bool console_uses_crlf() { return false; }

std::string directory_word() { return "directory"; }

std::string missing_words() { return std::strerror(ENOENT); }

std::string denied_words() { return std::strerror(EACCES); }

std::string taken_words() { return std::strerror(EEXIST); }

std::string full_words() { return std::strerror(ENOSPC); }

bool slash_asks_help() { return false; }

std::vector<int> ending_signals() {
  return {SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU};
}

std::vector<int> fault_signals() {
  return {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
}

std::string host_path(const std::string& path) { return path; }

Paused::Paused(const std::string& exe, const std::string& dir,
               const std::vector<std::string>& args, const std::string& until) {
  int out[2], in[2];
  if (pipe(out) != 0)
    return;
  out_ = out[0];
  if (pipe(in) != 0) {
    close(out[1]);
    return;
  }
  // Keeping the write end open makes a read of standard input block instead of reporting end of
  // file.
  in_ = in[1];
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  if (pid < 0)
    return;
  process_ = reinterpret_cast<void*>(static_cast<intptr_t>(pid));
  std::string seen;
  char c;
  // One byte at a time, so nothing after until is taken from the pipe. With until "ab", the loop
  // stops once seen is "xab"; an empty until matches after the first byte. If the program ends
  // first, read returns 0 and wrote_ stays false.
  while (!wrote_ && read(out[0], &c, 1) == 1) {
    seen += c;
    wrote_ = seen.size() >= until.size() &&
             seen.compare(seen.size() - until.size(), until.size(), until) == 0;
  }
}

Paused::~Paused() {
  if (process_ != nullptr) {
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(process_));
    // The kill precedes the closing of the pipes, which could otherwise wake the blocked program
    // and let it run on; waitpid then reaps it.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (long fd : {out_, in_})
    if (fd >= 0)
      close(static_cast<int>(fd));
}
