// The platform layer on POSIX systems (Linux first).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "os_sys.h"

namespace os {

static int fd_of(Handle h) { return static_cast<int>(h); }

bool exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// MS-DOS knows a read-only attribute; here it is the owner's write bit,
// honoured for root as well.
static bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

bool sys::remove(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0)
    return false;
  if (S_ISDIR(st.st_mode))
    return false;
  if (!S_ISLNK(st.st_mode) && read_only(st))
    return false;
  return unlink(name) == 0;
}

// For filesystems without RENAME_NOREPLACE: a hard link fails on an
// existing name, so it cannot replace either.
static bool rename_by_link(const char* from, const char* to) {
  if (link(from, to) == 0) {
    if (unlink(from) == 0)
      return true;
    (void)unlink(to);
    return false;
  }
  if (errno == EEXIST)
    return false;
  // No hard links here (or from is a directory): check, then rename.
  if (exists(to))
    return false;
  return ::rename(from, to) == 0;
}

bool sys::rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return false;
  return rename_by_link(from, to);
}

bool sys::sync_dir() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  if (::close(fd) != 0)
    ok = false;
  return ok;
}

Handle sys::open_read(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    (void)::close(fd);
    return kNoFile;
  }
  return fd;
}

Handle sys::open_write(const char* name) {
  // Not O_TRUNC: a file we refuse must keep its contents.
  int fd = ::open(name, O_WRONLY | O_CLOEXEC);
  // Only a name that is not there at all is created, never the target of
  // a dangling symbolic link, which may lie anywhere.
  if (fd < 0 && errno == ENOENT && !exists(name))
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || read_only(st) ||
      ftruncate(fd, 0) != 0) {
    (void)::close(fd);
    return kNoFile;
  }
  return fd;
}

long sys::read(Handle h, void* buf, std::size_t size) {
  ssize_t n;
  do
    n = ::read(fd_of(h), buf, size);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool sys::write(Handle h, const void* buf, std::size_t size) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
    ssize_t n = ::write(fd_of(h), p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sys::seek(Handle h, std::uint32_t offset) {
  return lseek(fd_of(h), static_cast<off_t>(offset), SEEK_SET) ==
         static_cast<off_t>(offset);
}

bool sys::length(Handle h, std::int64_t* len) {
  struct stat st;
  if (fstat(fd_of(h), &st) != 0)
    return false;
  *len = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool sys::sync(Handle h) { return fsync(fd_of(h)) == 0; }

bool sys::close(Handle h) { return ::close(fd_of(h)) == 0; }

void init_process() {
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  signal(SIGXFSZ, SIG_IGN);
}

// --- The key ---------------------------------------------------------------

static struct termios saved_tty;
static volatile sig_atomic_t tty_raw = 0;
static const int restoring_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kRestoringSignals = 4;
static struct sigaction saved_actions[kRestoringSignals];

// The terminal must come back however the program ends while it waits.
static void restore_and_die(int sig) {
  if (tty_raw)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void hold_signals() {
  struct sigaction sa = {};
  sa.sa_handler = restore_and_die;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kRestoringSignals; i++)
    sigaction(restoring_signals[i], &sa, &saved_actions[i]);
}

static void release_signals() {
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
static void drain_key(int first) {
  if (first != 0x1b && first < 0x80)
    return;
  while (read_byte(30) >= 0) {
  }
}

int read_key() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_tty) != 0)
    return read_byte(-1);

  struct termios raw = saved_tty;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  hold_signals();
  tty_raw = 1;
  // TCSANOW, not TCSAFLUSH: a key typed ahead is the answer.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int key = read_byte(-1);
  if (key >= 0)
    drain_key(key);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
  tty_raw = 0;
  release_signals();
  return key;
}

Date sys::today() {
  std::time_t now = std::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace os
