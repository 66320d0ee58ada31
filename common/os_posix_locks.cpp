// The platform layer on POSIX systems: locks, leases and the kinds of
// filesystem (the upgrade locks, the free space, the watch of a file).
// Linux's own here: OFD locks (F_OFD_SETLK), leases (F_SETLEASE,
// F_SETSIG), /proc/locks, /proc/self/mountinfo and statfs's magic
// numbers.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_posix.h"

namespace os {

// flock's answer: busy only when another open file holds it.
static Lock flock_now(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return Lock::held;
  return errno == EWOULDBLOCK ? Lock::busy : Lock::unsupported;
}

// The lock lives on the directory itself, so that no file appears for it
// and it goes with the process however that ends.
Lock sys::lock_directory() {
  int fd = again(Op::lock, [&] {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0)
    return Lock::unreadable;
  Lock l = flock_now(fd);
  if (l != Lock::held)
    (void)::close(fd);
  return l;  // held, with fd, until the process ends
}

// The copies of the descriptors of USERS.ZEM that keep its locks (a look
// again, after USERS.ZEM was replaced, locks the new file as well).
constexpr int kMostLocks = 8;
static int locked_fds[kMostLocks] = {-1, -1, -1, -1, -1, -1, -1, -1};

static int* free_lock() {
  for (int& fd : locked_fds)
    if (fd < 0)
      return &fd;
  return nullptr;
}

// A read lock of the one byte, through the reading descriptor (a write
// descriptor would end the read lease): it stands against the exclusive
// lock of that byte that a Windows run takes, through a file server or
// Wine, which flock never sees. busy when such a lock is there.
static Lock lock_byte(int fd) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kLockByte);
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
    return Lock::held;
  return errno == EAGAIN || errno == EACCES ? Lock::busy : Lock::unsupported;
}

// Besides a lock of this system's own, the byte at kLockByte, which a file
// server passes to its other clients: busy when another process holds either;
// unreadable is never told. kLockByte lies past the largest user file (32,767
// records of 2,048 bytes), so that no read or write of a user file reaches it.
// The locks stay after h is closed.
//
// The locks belong to the open file, not to the descriptor: a copy of the
// descriptor keeps them after the stream closes its own, and a rename of
// the file is not hindered by them.
Lock sys::lock_file(Handle h) {
  const int fd = fd_of(h);
  int* keep = free_lock();
  if (keep == nullptr)
    return Lock::unsupported;
  Lock l = flock_now(fd);
  if (l != Lock::held)
    return l;
  if (lock_byte(fd) == Lock::busy) {
    (void)flock(fd, LOCK_UN);
    return Lock::busy;
  }
  *keep = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (*keep < 0) {
    (void)flock(fd, LOCK_UN);
    return Lock::unsupported;
  }
  return Lock::held;
}

// The read lock of the byte needs no write access.
bool sys::lock_reaches_less(const char*) { return false; }
const char kLockReachesLess[] = "";

void sys::unlock_files() {
  for (int& fd : locked_fds) {
    if (fd >= 0)
      (void)::close(fd);
    fd = -1;
  }
}

// Whether a line of the kernel's list of locks is one of a run's on the
// file st names: a flock, or a record lock that covers the lock byte.
static bool run_lock(const char* line, const struct stat& st, bool file) {
  unsigned maj, min;
  unsigned long ino;
  unsigned long long start;
  char kind[16], end[24];
  if (std::sscanf(line, "%*s %15s %*s %*s %*s %x:%x:%lu %llu %23s", kind, &maj,
                  &min, &ino, &start, end) != 6 ||
      maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino)
    return false;
  if (std::strcmp(kind, "FLOCK") == 0)
    return true;
  if (!file ||
      (std::strcmp(kind, "POSIX") != 0 && std::strcmp(kind, "OFDLCK") != 0))
    return false;
  return start <= kLockByte && (std::strcmp(end, "EOF") == 0 ||
                                std::strtoull(end, nullptr, 10) >= kLockByte);
}

static bool locked_in_list(const struct stat& st, bool file) {
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr)
    return false;
  char line[256];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, f) != nullptr)
    locked = run_lock(line, st, file);
  std::fclose(f);
  return locked;
}

// A lock of the directory itself or of USERS.ZEM (the byte-range lock of
// lock_file among them); not even for a moment is a lock taken to see.
//
// The kernel lists every lock, with the device and inode of its file; a
// test lock of our own could refuse a run that starts at that moment.
bool sys::upgrade_locked() {
  struct stat st;
  if (stat(".", &st) == 0 && locked_in_list(st, false))
    return true;
  return stat("USERS.ZEM", &st) == 0 && S_ISREG(st.st_mode) &&
         locked_in_list(st, true);
}

// *block is the size of the blocks the filesystem gives a file; false for one
// that counts no blocks.
bool sys::free_space(const char* dir, std::uint64_t* bytes,
                     std::uint64_t* block) {
  struct statvfs vfs;
  // A filesystem that counts no blocks at all (FAT through fusefat) cannot
  // tell its free space.
  if (statvfs(dir, &vfs) != 0 || vfs.f_blocks == 0)
    return false;
  // What an account other than root may fill, even for root: the blocks
  // kept back for root would also have to hold the filesystem's own
  // metadata, which cannot be foretold, and a plan must not promise room
  // that is not there.
  *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  *block = vfs.f_frsize;
  return true;
}

std::uint64_t sys::allocated(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Every kind of filesystem the layer tells apart. Kernel drivers of FAT,
// exFAT and NTFS are local; through FUSE (ntfs-3g, fusefat) they are
// "fuse". NFS and SMB refuse a lease themselves unless they hold a
// delegation, but are marked as what they are.
const FsKind kFsKinds[] = {
    {0xEF53, "ext2/ext3/ext4", true, true, true},
    {0x58465342, "xfs", true, true, true},
    {0x9123683E, "btrfs", true, true, true},
    {0xF2F52010, "f2fs", true, true, true},
    {0x01021994, "tmpfs", true, true, true},  // devtmpfs too
    {0x4D44, "vfat", true, true, false},
    {0x2011BAB0, "exfat", true, true, false},
    {0x7366746E, "ntfs3", true, true, true},
    {0x794C7630, "overlay", true, true, true},
    {0x9FA0, "proc", false, true, true},
    {0x62656572, "sysfs", false, true, true},
    {0x64626720, "debugfs", false, true, true},
    {0x74726163, "tracefs", false, true, true},
    {0x73636673, "securityfs", false, true, true},
    {0x27E0EB, "cgroup", false, true, true},
    {0x63677270, "cgroup2", false, true, true},
    {0x62656570, "configfs", false, true, true},
    {0xDE5E81E4, "efivarfs", false, true, true},
    {0xCAFE4A11, "bpf", false, true, true},
    {0x65735546, "fuse", true, false, true},
    {0x6969, "nfs", true, false, true},
    {0xFF534D42, "cifs", true, false, true},
    {0xFE534D42, "smb2", true, false, true},
    {0x01021997, "9p", true, false, true},
    {0x00C36400, "ceph", true, false, true},
};

const FsKind& fs_kind(const struct statfs& fs) {
  static const FsKind unknown = {0, "unknown", true, false, true};
  for (const FsKind& k : kFsKinds)
    if (static_cast<unsigned long>(fs.f_type) == k.magic)
      return k;
  return unknown;
}

// devtmpfs gives the magic number of tmpfs: only the mount table names it.
static bool on_devtmpfs(const struct stat& st) {
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr)
    return false;
  char* line = nullptr;
  std::size_t room = 0;
  bool found = false;
  while (!found && getline(&line, &room, f) > 0) {
    unsigned maj, min;
    const char* kind = std::strstr(line, " - ");
    found = std::sscanf(line, "%*s %*s %u:%u", &maj, &min) == 2 &&
            maj == major(st.st_dev) && min == minor(st.st_dev) &&
            kind != nullptr && std::strncmp(kind, " - devtmpfs ", 12) == 0;
  }
  std::free(line);
  std::fclose(f);
  return found;
}

// The files of proc, sysfs and their kin are made by the kernel as they
// are read: /proc/kmsg, a "regular" file, gives the kernel's log and then
// waits for more.
bool holds_data(int fd, const struct stat& st) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0)
    return false;
  const FsKind& kind = fs_kind(fs);
  if (!kind.holds_data)
    return false;
  return kind.magic != 0x01021994 || !on_devtmpfs(st);
}

// --- The watch -------------------------------------------------------------

// The descriptor under a read lease, and whether a process may since have
// changed its file. The flag is raised before the lease is given up: a
// writer is let through only after the flag says so.
static volatile sig_atomic_t watched_fd = -1;
static volatile sig_atomic_t watch_ended = 1;

#ifdef F_SETLEASE
// Flag first, then the lease given up: safe in a signal handler.
static void give_up_watch() {
  watch_ended = 1;
  int fd = watched_fd;
  watched_fd = -1;
  if (fd >= 0)
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
}

// The kernel's notice that a process is opening the file for writing or
// cutting it. Giving the lease up at once lets that process go on now,
// rather than after the kernel's lease-break time.
static void on_lease_break(int) {
  int saved = errno;
  give_up_watch();
  errno = saved;
}

// A stopped run could not answer a notice, and every writer would wait
// for the lease-break time: the watch is given up before the stop (Ctrl-Z,
// or a read or write of the terminal from the background), and once
// continued every length is asked for, as after any end of the watch.
static const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

static void on_stop(int sig) {
  int saved = errno;
  give_up_watch();
  struct sigaction stop = {}, mine;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);  // the process stops here until it is continued
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &mine, nullptr);
  errno = saved;
}

// A stop signal the program was started with ignored stays ignored.
static bool take_stops() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : stop_signals) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) != 0)
      return false;
    if (was.sa_handler != SIG_IGN && sigaction(sig, &sa, nullptr) != 0)
      return false;
  }
  return true;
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
         sigprocmask(SIG_UNBLOCK, &io, nullptr) == 0 && take_stops();
}

// A lease tells only of writers that pass through this kernel. FUSE
// (sshfs, a FUSE daemon's own files) and filesystems shared with other
// machines change behind its back, so only the filesystems this system
// alone writes are trusted.
static bool changed_only_here(int fd) {
  struct statfs st;
  return fstatfs(fd, &st) == 0 && fs_kind(st).local_only;
}

// A read lease: the kernel tells this process before any process opens the file
// for writing or cuts it, and makes that process wait until it has been told;
// while unchanged_since_watch says so, the length is what it was when the watch
// began. Refused where the file is open for writing somewhere, the process
// neither owns it nor may lease it, or the filesystem may be changed other than
// through this kernel (FUSE, a network filesystem). One file is watched at a
// time: a new watch ends the last.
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

// False from the moment another process may have changed the file: the watch
// has then ended, and that process goes on at once.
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

}  // namespace os
