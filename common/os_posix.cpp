// The platform layer on POSIX systems (Linux first).
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef F_SETLEASE
#include <sys/vfs.h>
#endif
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "os_sys.h"

namespace os {

static int fd_of(Handle h) { return static_cast<int>(h); }

bool exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// --- The account a run acts as -------------------------------------------

// Set by act_as where any account may have planted an input.
static bool refuse_linked_inputs = false;

RunAs run_as() {
  RunAs who = {};
  who.uid = geteuid();
  struct stat dir;
  if (geteuid() == 0 && stat(".", &dir) == 0) {
    if (dir.st_uid != 0) {
      who.as_owner = true;
      who.uid = dir.st_uid;
    } else {
      who.shared = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }
  }
  const struct passwd* pw = getpwuid(static_cast<uid_t>(who.uid));
  if (pw != nullptr)
    std::snprintf(who.name, sizeof who.name, "%s", pw->pw_name);
  else
    std::snprintf(who.name, sizeof who.name, "%lu", who.uid);
  return who;
}

// The account's own groups, then its group, then its user id, as su and
// OpenSSH's privilege separation take them; an account without an entry
// of its own gets no supplementary group and the directory's group. Once
// done, root's rights cannot be had back.
static bool become(uid_t uid) {
  struct stat dir;
  if (stat(".", &dir) != 0 || dir.st_uid != uid)
    return false;
  const struct passwd* pw = getpwuid(uid);
  gid_t gid = pw != nullptr ? pw->pw_gid : dir.st_gid;
  if ((pw != nullptr ? initgroups(pw->pw_name, gid) : setgroups(0, nullptr)) !=
          0 ||
      setgid(gid) != 0 || setuid(uid) != 0)
    return false;
  return setuid(0) != 0 && geteuid() == uid && getegid() == gid;
}

bool act_as(const RunAs& who) {
  refuse_linked_inputs = who.shared;
  return !who.as_owner || become(static_cast<uid_t>(who.uid));
}

// MS-DOS knows a read-only attribute; here it is the owner's write bit,
// honoured for root as well.
static bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_file(Handle h, const char* name) {
  struct stat sh, sn;
  return fstat(fd_of(h), &sh) == 0 && stat(name, &sn) == 0 &&
         sh.st_dev == sn.st_dev && sh.st_ino == sn.st_ino;
}

// flock's answer: busy only when another open file holds it.
static Lock flock_now(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return Lock::held;
  return errno == EWOULDBLOCK ? Lock::busy : Lock::unsupported;
}

// The lock lives on the directory itself, so that no file appears for it
// and it goes with the process however that ends.
Lock sys::lock_directory() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Lock::unreadable;
  Lock l = flock_now(fd);
  if (l != Lock::held)
    (void)::close(fd);
  return l;  // held, with fd, until the process ends
}

// The lock belongs to the open file, not to the descriptor: a copy of the
// descriptor keeps it after the stream closes its own, and a rename of
// the file is not hindered by it.
Lock sys::lock_file(Handle h) {
  Lock l = flock_now(fd_of(h));
  if (l == Lock::held && fcntl(fd_of(h), F_DUPFD_CLOEXEC, 3) < 0) {
    (void)flock(fd_of(h), LOCK_UN);
    return Lock::unsupported;
  }
  return l;
}

// What remove deletes: anything but a directory or a read-only file; a
// symbolic link itself, whatever it points to.
static bool removable(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && (S_ISLNK(st.st_mode) || !read_only(st));
}

// Whether the kernel's list of locks has a flock on the file st names.
static bool flocked(const struct stat& st) {
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr)
    return false;
  char line[256];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned maj, min;
    unsigned long ino;
    char kind[16];
    if (std::sscanf(line, "%*s %15s %*s %*s %*s %x:%x:%lu", kind, &maj, &min,
                    &ino) == 4)
      locked = std::strcmp(kind, "FLOCK") == 0 && maj == major(st.st_dev) &&
               min == minor(st.st_dev) && ino == st.st_ino;
  }
  std::fclose(f);
  return locked;
}

// The kernel lists every lock, with the device and inode of its file; a
// test lock of our own could refuse a run that starts at that moment.
bool upgrade_locked() {
  struct stat st;
  if (stat(".", &st) == 0 && flocked(st))
    return true;
  return stat("USERS.ZEM", &st) == 0 && S_ISREG(st.st_mode) && flocked(st);
}

bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block) {
  struct statvfs vfs;
  // A filesystem that counts no blocks at all (FAT through fusefat) cannot
  // tell its free space.
  if (statvfs(dir, &vfs) != 0 || vfs.f_blocks == 0)
    return false;
  *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  *block = vfs.f_frsize;
  return true;
}

std::uint64_t allocated(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

bool may_change_directory() { return access(".", W_OK | X_OK) == 0; }

bool sys::remove(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !removable(st))
    return false;
  return unlink(name) == 0;
}

bool may_remove(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && removable(st);
}

// rename(2) never follows a link: it moves the name itself.
bool may_rename(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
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

bool sys::rename_noreplace(const char* from, const char* to, bool native) {
  if (native) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return false;
  }
  return rename_by_link(from, to);
}

bool sys::rename_replacing(const char* from, const char* to) {
  struct stat st;
  if (lstat(to, &st) == 0 && S_ISDIR(st.st_mode))
    return false;
  return ::rename(from, to) == 0;
}

// A directory that may be searched but not read cannot be opened to be
// synced; syncing its filesystem through a file in it makes the entries
// durable as well.
bool sys::sync_dir(const char* via) {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool whole = false;
  if (fd < 0) {
    fd = ::open(via, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    whole = true;
  }
  if (fd < 0)
    return false;
  bool ok = (whole ? syncfs(fd) : fsync(fd)) == 0;
  if (::close(fd) != 0)
    ok = false;
  return ok;
}

// Only a regular file is ever opened: a FIFO or a device could block the
// open itself or hand out endless bytes, so the open does not wait (it is
// O_NONBLOCK until the file is checked) and anything else is refused.
static bool regular_and_blocking(int fd, struct stat* st) {
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))
    return false;
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

static Handle open_regular(const char* name, int flags) {
  if (refuse_linked_inputs)
    flags |= O_NOFOLLOW;
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0)
    return kNoFile;
  struct stat st;
  if (!regular_and_blocking(fd, &st) ||
      (refuse_linked_inputs && st.st_nlink > 1)) {
    (void)::close(fd);
    return kNoFile;
  }
  return fd;
}

Handle sys::open_read(const char* name) { return open_regular(name, 0); }

// O_NOATIME is for the file's owner (and root); anyone else reads the usual
// way.
Handle sys::open_read_untouched(const char* name) {
  Handle h = open_regular(name, O_NOATIME);
  return h == kNoFile && errno == EPERM ? open_regular(name, 0) : h;
}

// A file written through a symbolic link or a second hard link would
// change another name's contents, perhaps the users themselves or a file
// outside the directory.
static bool linked(const struct stat& st) { return st.st_nlink > 1; }

// What open_write opens of a file that is there already.
static bool writable(const struct stat& st) {
  return S_ISREG(st.st_mode) && !linked(st) && !read_only(st);
}

// Whether st is the file that any name of others leads to.
static bool one_of(const struct stat& st, const char* const* others) {
  for (; others != nullptr && *others != nullptr; others++) {
    struct stat o;
    if (stat(*others, &o) == 0 && o.st_dev == st.st_dev &&
        o.st_ino == st.st_ino)
      return true;
  }
  return false;
}

bool may_write(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0)
    return errno == ENOENT;
  return writable(st);
}

static constexpr int kWriteFlags =
    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// A file this run made is its own, whatever the umask left of its mode:
// refused, it would stay behind and block every later run.
static bool own_new_file(int fd) {
  struct stat st;
  if (!regular_and_blocking(fd, &st))
    return false;
  return !read_only(st) || fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Where the directory forbids removing was, it is written in place: the
// name must still lead to that very file, with no second link, before
// anything is cut.
static Handle open_in_place(const char* name, const struct stat& was) {
  int fd = ::open(name, kWriteFlags);
  if (fd < 0)
    return kNoFile;
  struct stat st;
  if (!regular_and_blocking(fd, &st) || st.st_dev != was.st_dev ||
      st.st_ino != was.st_ino || !writable(st) || ftruncate(fd, 0) != 0) {
    (void)::close(fd);
    return kNoFile;
  }
  return fd;
}

Handle sys::open_write(const char* name, bool* created,
                       const char* const* others) {
  *created = false;
  struct stat st;
  if (lstat(name, &st) == 0) {
    // Compared before anything is removed or cut: an input under this
    // name, through a link of its own, would be lost.
    if (!writable(st) || one_of(st, others))
      return kNoFile;
    // What another account made and holds open must not receive the
    // users: the output is always a file of this run's own.
    if (unlink(name) != 0)
      return errno == EACCES || errno == EPERM || errno == EROFS
                 ? open_in_place(name, st)
                 : kNoFile;
  } else if (errno != ENOENT) {
    return kNoFile;
  }
  // A name that reappeared meanwhile is refused: O_EXCL never opens it,
  // nor the target of a link.
  int fd = ::open(name, kWriteFlags | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    return kNoFile;
  if (!own_new_file(fd)) {
    (void)::close(fd);
    (void)unlink(name);
    return kNoFile;
  }
  *created = true;
  return fd;
}

// The permission bits a new file gets: 0666 less the umask.
static mode_t umask_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives to what want describes, asking only for what differs. Only root
// may give a file away; anyone else may give it a group of their own, as
// a copy would, and keeps their own group otherwise. A filesystem that
// keeps no owners (or maps root to nobody) refuses with EPERM or EINVAL,
// and the permission bits still apply; any other refusal is a failure.
// A filesystem that keeps no owners or modes (FAT through FUSE) refuses
// even a call that would change nothing, hence none is made then.
static bool give_to(int fd, uid_t uid, gid_t gid, mode_t bits) {
  struct stat have;
  if (fstat(fd, &have) != 0)
    return false;
  const bool root = geteuid() == 0;
  if (root && (have.st_uid != uid || have.st_gid != gid) &&
      fchown(fd, uid, gid) != 0 && errno != EPERM && errno != EINVAL)
    return false;
  if (!root && have.st_gid != gid &&
      fchown(fd, static_cast<uid_t>(-1), gid) != 0 && errno != EPERM &&
      errno != EINVAL)
    return false;
  const mode_t mode = (bits & 0777) | S_IWUSR;
  return (have.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
}

bool sys::copy_mode(Handle to, Handle from) {
  struct stat want;
  return fstat(fd_of(from), &want) == 0 &&
         give_to(fd_of(to), want.st_uid, want.st_gid, want.st_mode);
}

bool sys::copy_mode_of(Handle to, const char* name) {
  struct stat want;
  if (name != nullptr && stat(name, &want) == 0 && S_ISREG(want.st_mode))
    return give_to(fd_of(to), want.st_uid, want.st_gid, want.st_mode);
  struct stat have;
  return fstat(fd_of(to), &have) == 0 &&
         give_to(fd_of(to), have.st_uid, have.st_gid, umask_mode());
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

// --- The watch -------------------------------------------------------------

// The descriptor under a read lease, and whether a process may since have
// changed its file. The flag is raised before the lease is given up: a
// writer is let through only after the flag says so.
static volatile sig_atomic_t watched_fd = -1;
static volatile sig_atomic_t watch_ended = 1;

#ifdef F_SETLEASE
// The kernel's notice that a process is opening the file for writing or
// cutting it. Giving the lease up at once lets that process go on now,
// rather than after the kernel's lease-break time.
static void on_lease_break(int) {
  int saved = errno;
  watch_ended = 1;
  int fd = watched_fd;
  watched_fd = -1;
  if (fd >= 0)
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// The notice must be able to arrive: a handler in place of the default
// action, which would end the process, and the signal not blocked, as it
// may be from the parent.
static bool take_lease_notice() {
  struct sigaction sa = {};
  sa.sa_handler = on_lease_break;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  return sigaction(SIGIO, &sa, nullptr) == 0 &&
         sigprocmask(SIG_UNBLOCK, &io, nullptr) == 0;
}

// A lease tells only of writers that pass through this kernel. FUSE
// (sshfs, a FUSE daemon's own files) and filesystems shared with other
// machines change behind its back, so only the filesystems this system
// alone writes are trusted: ext2 to ext4, XFS, Btrfs, F2FS, tmpfs, FAT,
// exFAT and NTFS through their kernel drivers, and overlays of them. NFS
// and SMB refuse the lease themselves unless they hold a delegation.
static bool changed_only_here(int fd) {
  static const unsigned long local[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0xF2F52010,  // F2FS
      0x01021994,  // tmpfs
      0x4D44,      // FAT
      0x2011BAB0,  // exFAT
      0x7366746E,  // NTFS (ntfs3)
      0x794C7630,  // overlay
  };
  struct statfs st;
  if (fstatfs(fd, &st) != 0)
    return false;
  for (unsigned long magic : local)
    if (static_cast<unsigned long>(st.f_type) == magic)
      return true;
  return false;
}

bool sys::watch(Handle h) {
  unwatch(kNoFile);
  int fd = fd_of(h);
  // SIGIO (F_SETSIG 0) is the notice; the lease sends it to this process.
  if (!changed_only_here(fd) || !take_lease_notice() ||
      fcntl(fd, F_SETSIG, 0) != 0)
    return false;
  // In place before the lease: a notice may come the moment it is taken.
  watch_ended = 0;
  watched_fd = fd;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
    return true;
  watched_fd = -1;
  watch_ended = 1;
  return false;
}
#else
bool sys::watch(Handle) { return false; }
#endif

bool sys::unchanged_since_watch(Handle h) {
  return watch_ended == 0 && watched_fd == fd_of(h);
}

// The handler stays in place: a notice already on its way finds it.
void sys::unwatch(Handle h) {
  int fd = watched_fd;
  if (fd < 0 || (h != kNoFile && fd != fd_of(h)))
    return;
  watch_ended = 1;
  watched_fd = -1;
#ifdef F_SETLEASE
  (void)fcntl(fd, F_SETLEASE, F_UNLCK);
#endif
}

bool sys::close(Handle h) { return ::close(fd_of(h)) == 0; }

// A standard descriptor that is closed at start would be the first one
// a data file gets, and the console text would go into it.
static void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
        ::open("/dev/null", O_RDWR) != fd)
      _exit(127);
}

void init_process() {
  fill_standard_descriptors();
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  signal(SIGXFSZ, SIG_IGN);
  // A console that went away must not stop a run midway.
  signal(SIGPIPE, SIG_IGN);
}

void report_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

// The signals a fault of the program itself raises are not held: they
// could not wait.
static sigset_t holdable() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
    sigdelset(&set, sig);
  return set;
}

static sigset_t signals_before_hold;

void hold_signals() {
  sigset_t set = holdable();
  sigprocmask(SIG_BLOCK, &set, &signals_before_hold);
}

// A signal that came meanwhile is delivered as the mask is lifted.
void release_signals() {
  sigprocmask(SIG_SETMASK, &signals_before_hold, nullptr);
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

int read_key() {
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

Date sys::today() {
  std::time_t now = std::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string current_directory() {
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
