// The platform layer on POSIX systems: the process, its console and its
// signals (standard descriptors, held signals, the raw key, the date,
// arguments, code pages, the shell's commands). Nothing here is Linux's
// own.
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "os_posix.h"

namespace os {

// A standard descriptor that is closed at start would be the first one
// a data file gets, and the console text would go into it.
static void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
        ::open("/dev/null", O_RDWR) != fd)
      _exit(127);
}

// Closed standard descriptors opened on the null device, so that no data file
// takes their place; standard output unbuffered on a terminal and buffered
// otherwise; a write past a file-size limit or to a closed pipe a failed write,
// not a killed process.
void init_process() {
  fill_standard_descriptors();
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  signal(SIGXFSZ, SIG_IGN);
  // A console that went away must not stop a run midway.
  signal(SIGPIPE, SIG_IGN);
  std::atexit(tell_console_failure);
}

void report_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

// The signals a fault of the program itself raises: held in the mask,
// they would still end the process at once, and a fault cannot wait. Sent
// by another process they can: a handler tells the two apart.
static const int fault_signals[] = {SIGSEGV, SIGBUS,  SIGFPE,
                                    SIGILL,  SIGTRAP, SIGSYS};
constexpr int kFaultSignals = sizeof fault_signals / sizeof fault_signals[0];
static struct sigaction fault_actions_before_hold[kFaultSignals];
static volatile sig_atomic_t fault_signals_sent[kFaultSignals];

static sigset_t holdable() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : fault_signals)
    sigdelset(&set, sig);
  return set;
}

static sigset_t signals_before_hold;

// kill, sigqueue and tgkill (raise) are another process's word, or the
// program's own, and wait like any other; a fault ends the run at once,
// as it would unheld, and never returns here.
static void on_fault_signal(int sig, siginfo_t* info, void*) {
  const int code = info != nullptr ? info->si_code : SI_USER;
  if (code == SI_USER || code == SI_QUEUE || code == SI_TKILL) {
    for (int i = 0; i < kFaultSignals; i++)
      if (fault_signals[i] == sig)
        fault_signals_sent[i] = 1;
    return;
  }
  signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Every signal that would end the process waits for release_signals, and takes
// effect then.
void sys::hold_signals() {
  struct sigaction sa = {};
  sa.sa_sigaction = on_fault_signal;
  sa.sa_flags = SA_SIGINFO;
  sigfillset(&sa.sa_mask);
  for (int i = 0; i < kFaultSignals; i++) {
    fault_signals_sent[i] = 0;
    sigaction(fault_signals[i], &sa, &fault_actions_before_hold[i]);
  }
  sigset_t set = holdable();
  sigprocmask(SIG_BLOCK, &set, &signals_before_hold);
}

// A signal that came meanwhile is delivered as the mask is lifted; one of
// the fault signals sent meanwhile then ends the run as it would have
// unheld, by its default action (not as a fault a checker of the build
// may catch).
void sys::release_signals() {
  for (int i = 0; i < kFaultSignals; i++)
    sigaction(fault_signals[i], &fault_actions_before_hold[i], nullptr);
  sigprocmask(SIG_SETMASK, &signals_before_hold, nullptr);
  for (int i = 0; i < kFaultSignals; i++)
    if (fault_signals_sent[i]) {
      fault_signals_sent[i] = 0;
      signal(fault_signals[i], SIG_DFL);
      raise(fault_signals[i]);
    }
}

// --- The key ---------------------------------------------------------------

static struct termios saved_tty;
static volatile sig_atomic_t tty_raw = 0;
// Every catchable signal whose default ends the process; SIGXFSZ is
// ignored from the start.
static const int restoring_signals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kRestoringSignals =
    sizeof restoring_signals / sizeof restoring_signals[0];
static struct sigaction saved_actions[kRestoringSignals];

// The terminal must come back however the program ends while it waits.
static void restore_and_die(int sig) {
  if (tty_raw)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  signal(sig, SIG_DFL);
  raise(sig);
}

// A signal the program was started with ignored (nohup) stays ignored.
static void trap_signals() {
  struct sigaction sa = {};
  sa.sa_handler = restore_and_die;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kRestoringSignals; i++) {
    sigaction(restoring_signals[i], nullptr, &saved_actions[i]);
    if (saved_actions[i].sa_handler != SIG_IGN)
      sigaction(restoring_signals[i], &sa, nullptr);
  }
}

static void untrap_signals() {
  for (int i = 0; i < kRestoringSignals; i++)
    sigaction(restoring_signals[i], &saved_actions[i], nullptr);
}

static int read_byte(int timeout_ms) {
  if (timeout_ms >= 0) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
      return -1;
  }
  unsigned char c;
  ssize_t n;
  do
    n = ::read(STDIN_FILENO, &c, 1);
  while (n < 0 && errno == EINTR);
  return n == 1 ? c : -1;
}

// The rest of an escape sequence or of a multi-byte character follows its
// first byte at once; left unread, it would reach the shell.
static constexpr int kSequenceGapMs = 30;

static void drain_sequence() {
  while (read_byte(kSequenceGapMs) >= 0) {
  }
}

// A cursor or function key arrives as ESC and more bytes at once, and is
// read, as on MS-DOS, as its first code 0; a lone Esc stays 27.
static int first_code(int first) {
  if (first == 0x1b) {
    if (read_byte(kSequenceGapMs) < 0)
      return first;
    drain_sequence();
    return 0;
  }
  if (first >= 0x80)
    drain_sequence();
  return first;
}

// -1 where standard input is at its end or unreadable; all console output is
// shown before the wait.
int sys::read_key() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_tty) != 0)
    return read_byte(-1);

  struct termios raw = saved_tty;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  trap_signals();
  tty_raw = 1;
  // TCSANOW, not TCSAFLUSH: a key typed ahead is the answer.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int key = read_byte(-1);
  if (key >= 0)
    key = first_code(key);
  // What was typed with the answer ("no" and Enter) is no command for the
  // shell.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  tty_raw = 0;
  untrap_signals();
  return key;
}

const char kFinishSwap[] = "mv -n USERS.NEW USERS.ZEM";
const char kRenameCommand[] = "mv -n %s %s";
const char kWritableCommand[] = "chmod u+w %s";
// mv -n does nothing, and ends with 0, where its target exists: the tests
// around it make that a failure.
const char kWayBack[] =
    "[ ! -e USERS.181 ] && mv -n USERS.ZEM USERS.181 && "
    "mv -n USERS.OLD USERS.ZEM && [ ! -e USERS.OLD ]";

bool is_help_switch(const char*) { return false; }

unsigned long sys::process_id() { return static_cast<unsigned long>(getpid()); }

Date sys::today() {
  std::time_t now = std::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string sys::current_directory() {
  for (std::size_t size = 4096;; size *= 2) {
    std::string buf(size, '\0');
    if (getcwd(&buf[0], size) != nullptr)
      return buf.c_str();
    if (errno != ERANGE || size > (1u << 20))
      return "";
  }
}

bool write_text(std::FILE* stream, const char* text, std::size_t size) {
  (void)std::fwrite(text, 1, size, stream);
  return true;
}

// iconv's "CP<number>": kNoChar for a byte it rejects; false, nothing stored,
// where it knows no such code page.
bool code_page(int number, char32_t chars[256]) {
  if (number <= 0)
    return false;
  const std::string name = "CP" + std::to_string(number);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  for (int b = 0; b < 256; b++) {
    // Each byte alone, from the converter's first state.
    (void)iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    unsigned char out[8];
    char* from = &in;
    char* to = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    const bool one =
        iconv(cd, &from, &in_left, &to, &out_left) != static_cast<size_t>(-1) &&
        in_left == 0 && sizeof out - out_left == 4;
    chars[b] = one ? static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                           out[3] << 24)
                   : kNoChar;
  }
  iconv_close(cd);
  return true;
}

}  // namespace os
