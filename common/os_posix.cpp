// The platform layer on POSIX systems (Linux first).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "names.h"
#include "os_sys.h"
#include "seam.h"

namespace os {

static int fd_of(Handle h) { return static_cast<int>(h); }

// The system shows every link as one.
std::string sys::hidden_link_to(const char*) { return ""; }

Failure sys::failure() { return Failure{errno != 0 ? errno : EIO, 0, nullptr}; }

std::string sys::system_words(unsigned long) { return ""; }

bool sys::is_absence(unsigned long) { return false; }

Failure sys::failure_of(int error) { return Failure{error, 0, nullptr}; }

// False, with why for the reason.
static bool refused(const char* why) {
  sys::refuse(why);
  return false;
}

// Why st is not a file to read or write, where it is none.
static const char* not_plain(const struct stat& st) {
  if (S_ISDIR(st.st_mode))
    return msg::kWhyDirectory;
  if (S_ISLNK(st.st_mode))
    return msg::kWhySymlink;
  return msg::kWhySpecial;
}

// A call that a signal cut short (a FUSE filesystem, a file server) is
// asked again: its error says nothing of the file. The seam may cut it
// short as a signal would (interrupted).
template <typename Call>
static auto again(Op op, Call call) {
  decltype(call()) r;
  do {
    if (interrupted(op)) {
      errno = EINTR;
      r = -1;
    } else {
      r = call();
    }
  } while (r < 0 && errno == EINTR);
  return r;
}

// Only "no such file" is absent: a name that cannot be looked at may
// still be a file, and a run that took it for none would replace it.
bool sys::exists(const char* name) {
  struct stat st;
  if (again(Op::exists, [&] { return lstat(name, &st); }) == 0)
    return true;
  return errno != ENOENT && errno != ENOTDIR;
}

// --- The account a run acts as -------------------------------------------

// Set by act_as where any account may have planted an input.
static bool refuse_linked_inputs = false;

// A POSIX ACL needs no look of its own: the group bits of a directory with
// one are the mask, which bounds every entry it names, so an entry that
// lets another account write shows as the group write bit.
static bool others_may_write(const struct stat& dir) {
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What the system lets an account link: 1, only the files it may read and
// write itself; 0, any file it can name; -1 where it cannot be read.
static int protected_hardlinks() {
  if (protected_hardlinks_override() != kSystemSetting)
    return protected_hardlinks_override();
  int fd = ::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  char text[16] = {};
  ssize_t n = ::read(fd, text, sizeof text - 1);
  (void)::close(fd);
  char* end = text;
  long value = n > 0 ? std::strtol(text, &end, 10) : -1;
  return end != text && *end == '\n' && value >= 0 && value < 10
             ? static_cast<int>(value)
             : -1;
}

// FAT and exFAT keep no hard links: nothing can be linked in there.
static bool keeps_no_hard_links(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4D44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
      return true;
    default:
      return false;
  }
}

// The current directory is this process's own hold on it: what "." names
// cannot change while the run looks at it.
RunAs sys::run_as() {
  RunAs who = {};
  who.uid = geteuid();
  who.hardlinks_setting = 1;
  struct stat dir;
  if (geteuid() == 0 && stat(".", &dir) == 0) {
    if (dir.st_uid != 0) {
      who.as_owner = true;
      who.uid = dir.st_uid;
    }
    who.shared = others_may_write(dir);
  }
  const struct passwd* pw = getpwuid(static_cast<uid_t>(who.uid));
  if (pw != nullptr)
    std::snprintf(who.name, sizeof who.name, "%s", pw->pw_name);
  else
    std::snprintf(who.name, sizeof who.name, "%lu", who.uid);
  if (who.as_owner && pw == nullptr) {
    who.stop = RunAs::Stop::no_account;
    return who;
  }
  // A count of links cannot be trusted while another account may link and
  // unlink: the count drops during an unlink, before the name goes. Only
  // a system that lets no account link what it may not already read and
  // write keeps a planted link from reaching anything new.
  struct statfs fs;
  if (who.shared && !(statfs(".", &fs) == 0 && keeps_no_hard_links(fs))) {
    who.hardlinks_setting = protected_hardlinks();
    if (who.hardlinks_setting != 1)
      who.stop = RunAs::Stop::hardlinks;
  }
  return who;
}

// The account's own groups, then its group, then its user id, as su and
// OpenSSH's privilege separation take them; never the directory's group,
// nor one of root's. Once done, root's rights cannot be had back.
static bool become(uid_t uid) {
  struct stat dir;
  if (stat(".", &dir) != 0 || dir.st_uid != uid)
    return false;
  const struct passwd* pw = getpwuid(uid);
  if (pw == nullptr)
    return false;
  const gid_t gid = pw->pw_gid;
  if (initgroups(pw->pw_name, gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return false;
  return setuid(0) != 0 && geteuid() == uid && getegid() == gid;
}

bool sys::act_as(const RunAs& who) {
  if (who.stop != RunAs::Stop::none)
    return false;
  // Once refused, linked inputs stay refused: a second look, by the
  // account taken on, no longer sees the shared directory as root does.
  refuse_linked_inputs = refuse_linked_inputs || who.shared;
  return !who.as_owner || become(static_cast<uid_t>(who.uid));
}

// MS-DOS knows a read-only attribute; here it is the owner's write bit,
// honoured for root as well.
static bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

bool sys::same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool sys::is_file(Handle h, const char* name) {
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

bool sys::owner_may_not_write(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IWUSR) == 0;
}

void sys::unlock_files() {
  for (int& fd : locked_fds) {
    if (fd >= 0)
      (void)::close(fd);
    fd = -1;
  }
}

// What remove deletes: anything but a directory or a read-only file; a
// symbolic link itself, whatever it points to.
static bool removable(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && (S_ISLNK(st.st_mode) || !read_only(st));
}

// removable, or false with why not.
static bool removable_or_why(const struct stat& st) {
  if (S_ISDIR(st.st_mode))
    return refused(msg::kWhyDirectory);
  return removable(st) || refused(msg::kWhyReadOnly);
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

// The kernel lists every lock, with the device and inode of its file; a
// test lock of our own could refuse a run that starts at that moment.
bool sys::upgrade_locked() {
  struct stat st;
  if (stat(".", &st) == 0 && locked_in_list(st, false))
    return true;
  return stat("USERS.ZEM", &st) == 0 && S_ISREG(st.st_mode) &&
         locked_in_list(st, true);
}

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

bool sys::may_change_directory() { return access(".", W_OK | X_OK) == 0; }

bool sys::remove(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !removable_or_why(st))
    return false;
  return unlink(name) == 0;
}

// The kernel's rule of a sticky directory (mode 1777, as /tmp): only the
// owner of a name, the owner of the directory, or a process that may
// override owners removes or renames it.
static bool sticky_keeps(const struct stat& st) {
  struct stat dir;
  const uid_t me = geteuid();
  return stat(".", &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 &&
         st.st_uid != me && dir.st_uid != me;
}

bool sys::kept_by_sticky(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && sticky_keeps(st);
}

bool sys::may_remove(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && removable_or_why(st) &&
         (!sticky_keeps(st) || refused(msg::kWhySticky));
}

// rename(2) never follows a link: it moves the name itself.
bool sys::may_rename(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 &&
         (!sticky_keeps(st) || refused(msg::kWhySticky));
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
  if (exists(to)) {
    errno = EEXIST;
    return false;
  }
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

// --- Pins ------------------------------------------------------------------

static bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The identity each pin had when it was made. A FUSE filesystem that
// knows its files by their paths (ntfs-3g) can no longer tell a pin's
// file once it has been moved by a link and the removal of its old name,
// as a rename without RENAME_NOREPLACE is made there; its numbers stay.
struct PinnedAs {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
constexpr int kMostPins = 8;
static PinnedAs pinned_as[kMostPins];

static bool pin_identity(Handle p, struct stat* st) {
  if (fstat(fd_of(p), st) == 0)
    return true;
  for (const PinnedAs& a : pinned_as)
    if (a.fd == fd_of(p)) {
      st->st_dev = a.dev;
      st->st_ino = a.ino;
      return true;
    }
  return false;
}

// O_PATH reads and writes nothing; it pins the file itself, also where
// the name is a symbolic link to it (a user file kept elsewhere).
Handle sys::pin(Handle h, const char* name) {
  int fd = again(Op::pin, [&] { return ::open(name, O_PATH | O_CLOEXEC); });
  if (fd < 0)
    return kNoFile;
  struct stat sp, sh;
  if (fstat(fd, &sp) != 0 || fstat(fd_of(h), &sh) != 0 ||
      !S_ISREG(sp.st_mode) || !same_inode(sp, sh)) {
    (void)::close(fd);
    return kNoFile;
  }
  for (PinnedAs& a : pinned_as)
    if (a.fd < 0) {
      a = {fd, sp.st_dev, sp.st_ino};
      break;
    }
  return fd;
}

// The name itself, or the file its symbolic link leads to.
bool sys::is_pinned(const char* name, Handle p) {
  struct stat sp, sn;
  if (!pin_identity(p, &sp) || lstat(name, &sn) != 0)
    return false;
  if (S_ISLNK(sn.st_mode) && stat(name, &sn) != 0)
    return false;
  return same_inode(sp, sn);
}

// Whether st is one of the n pinned files of pins.
static bool one_of_pins(const struct stat& st, const Handle* pins, int n) {
  for (int i = 0; i < n; i++) {
    struct stat sp;
    if (pins[i] != kNoFile && pin_identity(pins[i], &sp) && same_inode(sp, st))
      return true;
  }
  return false;
}

// Whether the entry open as fd (O_PATH, not followed), named name, may be
// deleted as none of the pins: removable, and neither a pinned file nor a
// link that leads to one. False as well when it cannot be told.
static bool deletable_as_none(int fd, const char* name, const Handle* pins,
                              int n) {
  struct stat st, to;
  if (fstat(fd, &st) != 0 || !removable(st) || one_of_pins(st, pins, n))
    return false;
  return !S_ISLNK(st.st_mode) || stat(name, &to) != 0 ||
         !one_of_pins(to, pins, n);
}

// Moves name to a name of this process's own without replacing, the long
// one or, where the filesystem takes none such, the 8.3 one; "" when
// neither could be made.
static std::string move_aside(const char* name) {
  for (bool short_name : {false, true}) {
    std::string aside = aside_name(name, short_name);
    if (sys::rename_noreplace(name, aside.c_str(), true))
      return aside;
    if (errno != EINVAL && errno != ENAMETOOLONG)
      break;
  }
  return "";
}

// Where a file is not to be deleted after all, it goes back to its name;
// a file that took the name meanwhile stays, and so does this one, under
// the name it was moved to.
static void put_back(const std::string& aside, const char* name, Kept* kept) {
  if (!sys::rename_noreplace(aside.c_str(), name, true) && kept != nullptr)
    kept->aside = aside;
}

// Only while name is none of the pins: it is moved aside first, so that
// what is checked, through a handle, is the very file then deleted, whoever
// renames or exchanges the name meanwhile. The file that only the check
// would have spared is put back.
static bool remove_unpinned_aside(const char* name, const Handle* pins, int n,
                                  Kept* kept) {
  struct stat st;
  if (lstat(name, &st) != 0 || !removable_or_why(st))
    return false;
  const std::string aside = move_aside(name);
  if (aside.empty())
    return false;
  int fd = again(Op::remove, [&] {
    return ::open(aside.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  });
  const bool deletable =
      fd >= 0 && deletable_as_none(fd, aside.c_str(), pins, n);
  if (fd >= 0)
    (void)::close(fd);
  if (deletable && unlink(aside.c_str()) == 0)
    return true;
  if (kept != nullptr) {
    struct stat now;
    kept->pinned = lstat(aside.c_str(), &now) == 0 && !deletable;
  }
  put_back(aside, name, kept);
  return false;
}

// Only while name is the pinned file: the check and the step are two
// calls, a file put under the name in between is not seen.
bool sys::remove_checked(const char* name, const Handle* pins, int n, bool keep,
                         Kept* kept) {
  if (keep)
    return remove_unpinned_aside(name, pins, n, kept);
  return pins[0] != kNoFile && is_pinned(name, pins[0]) && sys::remove(name);
}

bool sys::rename_pinned(const char* from, const char* to, Handle p,
                        bool replace, bool native) {
  if (!is_pinned(from, p))
    return false;
  return replace ? sys::rename_replacing(from, to)
                 : sys::rename_noreplace(from, to, native);
}

void sys::unpin(Handle p) {
  for (PinnedAs& a : pinned_as)
    if (a.fd == fd_of(p))
      a = PinnedAs{};
  (void)::close(fd_of(p));
}

bool sys::rename_replacing(const char* from, const char* to) {
  struct stat st;
  if (lstat(to, &st) == 0 && S_ISDIR(st.st_mode))
    return refused(msg::kWhyDirectory);
  return ::rename(from, to) == 0;
}

// A directory that may be searched but not read cannot be opened to be
// synced; syncing its filesystem through a file in it makes the entries
// durable as well.
bool sys::sync_dir(const char* via) {
  int fd = again(Op::dirsync, [&] {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  bool whole = false;
  if (fd < 0) {
    fd = again(Op::dirsync, [&] {
      return ::open(via,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    whole = true;
  }
  if (fd < 0)
    return false;
  bool ok =
      again(Op::dirsync, [&] { return whole ? syncfs(fd) : fsync(fd); }) == 0;
  const int why = errno;
  if (::close(fd) != 0)
    return false;
  errno = why;  // the sync's own error, if it failed
  return ok;
}

// Only a regular file is ever opened: a FIFO or a device could block the
// open itself or hand out endless bytes, so the open does not wait (it is
// O_NONBLOCK until the file is checked) and anything else is refused.
static bool regular_and_blocking(int fd, struct stat* st) {
  if (fstat(fd, st) != 0)
    return false;
  if (!S_ISREG(st->st_mode))
    return refused(not_plain(*st));
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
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
static bool holds_data(int fd, const struct stat& st) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9FA0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27E0EB:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x62656570:  // configfs
    case 0xDE5E81E4:  // efivarfs
    case 0xCAFE4A11:  // bpf
      return false;
    case 0x01021994:  // tmpfs, or devtmpfs
      return !on_devtmpfs(st);
    default:
      return true;
  }
}

// Where linked inputs are refused, O_NOFOLLOW refuses a symbolic link in
// the open itself; a count of hard links is only a second line, for it
// can be raced (see run_as).
static Handle open_regular(const char* name, int flags) {
  if (refuse_linked_inputs)
    flags |= O_NOFOLLOW;
  int fd = again(Op::open, [&] {
    return ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  });
  if (fd < 0) {
    // The system's "no such file" of a name that is there, as a link,
    // would send the operator looking for the wrong thing.
    const int e = errno;
    struct stat link;
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode))
      sys::refuse(e == ELOOP && refuse_linked_inputs ? msg::kWhyLinkRefused
                  : e == ENOENT                      ? msg::kWhyDangling
                                                     : nullptr);
    errno = e;
    return kNoFile;
  }
  struct stat st;
  bool ok = regular_and_blocking(fd, &st);
  if (ok && !holds_data(fd, st))
    ok = refused(msg::kWhyKernelFile);
  if (ok && refuse_linked_inputs && st.st_nlink > 1)
    ok = refused(msg::kWhySecondLink);
  if (!ok) {
    const int e = errno;
    (void)::close(fd);
    errno = e;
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

// What open_write opens of a file that is there already: a plain file
// with no second link, not read-only; false with why where it is not.
static bool writable_or_why(const struct stat& st) {
  if (!S_ISREG(st.st_mode))
    return refused(not_plain(st));
  if (linked(st))
    return refused(msg::kWhySecondLink);
  return !read_only(st) || refused(msg::kWhyReadOnly);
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

bool sys::may_write(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0)
    return errno == ENOENT;
  return writable_or_why(st);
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
// name must still lead to that very file, the account's own, with no
// second link, before anything is cut.
static Handle open_in_place(const char* name, const struct stat& was) {
  int fd = again(Op::open, [&] { return ::open(name, kWriteFlags); });
  if (fd < 0)
    return kNoFile;
  struct stat st;
  bool ok = regular_and_blocking(fd, &st) && st.st_dev == was.st_dev &&
            st.st_ino == was.st_ino && writable_or_why(st);
  if (ok && st.st_uid != geteuid())
    ok = refused(msg::kWhyAnotherAccount);
  if (!ok || again(Op::open, [&] { return ftruncate(fd, 0); }) != 0) {
    const int e = errno;
    (void)::close(fd);
    errno = e;
    return kNoFile;
  }
  return fd;
}

// In place only where the directory forbids the removal.
const bool sys::kWritesInPlace = false;

Handle sys::open_write(const char* name, bool* created,
                       const char* const* others) {
  *created = false;
  struct stat st;
  if (lstat(name, &st) == 0) {
    // Compared before anything is removed or cut: an input under this
    // name, through a link of its own, would be lost.
    if (!writable_or_why(st))
      return kNoFile;
    if (one_of(st, others)) {
      sys::refuse(msg::kWhyInput);
      return kNoFile;
    }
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
  // nor the target of a link. A dangling link of another name may lead to
  // the new file: it is refused as well.
  int fd = again(Op::open, [&] {
    return ::open(name, kWriteFlags | O_CREAT | O_EXCL, 0600);
  });
  if (fd < 0)
    return kNoFile;
  if (!own_new_file(fd) || fstat(fd, &st) != 0 ||
      (one_of(st, others) && !refused(msg::kWhyInput))) {
    const int e = errno;
    (void)::close(fd);
    (void)unlink(name);
    errno = e;
    return kNoFile;
  }
  *created = true;
  return fd;
}

Handle sys::create_new(const char* name) {
  int fd = again(Op::open, [&] {
    return ::open(name, kWriteFlags | O_CREAT | O_EXCL, 0600);
  });
  if (fd < 0) {
    if (errno == EEXIST)
      sys::refuse(msg::kWhyTaken);
    return kNoFile;
  }
  if (!own_new_file(fd)) {
    const int e = errno;
    (void)::close(fd);
    (void)unlink(name);
    errno = e;
    return kNoFile;
  }
  return fd;
}

bool sys::same_open_file(Handle a, Handle b) {
  struct stat sa, sb;
  return fstat(fd_of(a), &sa) == 0 && fstat(fd_of(b), &sb) == 0 &&
         same_inode(sa, sb);
}

static FileMode file_mode_of(const struct stat& st) {
  return FileMode{static_cast<unsigned>(st.st_mode & 0777), st.st_uid,
                  st.st_gid};
}

bool sys::mode_of(Handle h, FileMode* m) {
  struct stat st;
  if (fstat(fd_of(h), &st) != 0)
    return false;
  *m = file_mode_of(st);
  return true;
}

// O_PATH asks for no right on the file: a file the account may not read
// still tells its mode, and a link is seen as the link.
bool sys::mode_of_name(const char* name, FileMode* m) {
  int fd = again(Op::mode,
                 [&] { return ::open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0)
    return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  (void)::close(fd);
  if (ok)
    *m = file_mode_of(st);
  return ok;
}

// A filesystem that keeps no owners (or maps root to nobody) refuses with
// EPERM or EINVAL, and so does the system a group the account is no
// member of; the file then keeps the group it has.
static bool change_group(int fd, gid_t gid) {
  return fchown(fd, static_cast<uid_t>(-1), gid) == 0 || errno == EPERM ||
         errno == EINVAL;
}

// Root may give any group; an account only one of its own, which the
// system checks. A group the account is no member of (as a setgid
// directory gives) is never kept: the account's own comes first, then the
// one wanted, which the system grants only to a member.
static bool give_group(int fd, gid_t have, gid_t want) {
  if (geteuid() == 0)
    return have == want || change_group(fd, want);
  const gid_t own = getegid();
  if (have == want && want == own)
    return true;
  if (have != own && !change_group(fd, own))
    return false;
  return want == own || change_group(fd, want);
}

// The owner is not changed here: the file is this run's own, made by it,
// and no other account chooses whom it is given to. A filesystem that keeps
// no owners or modes (FAT through FUSE) refuses even a call that would
// change nothing, hence none is made then.
bool sys::give_mode(Handle to, const FileMode& want) {
  struct stat have;
  if (fstat(fd_of(to), &have) != 0 ||
      !give_group(fd_of(to), have.st_gid, static_cast<gid_t>(want.gid)))
    return false;
  const mode_t mode = (want.bits & 0777) | S_IWUSR;
  return (have.st_mode & 07777) == mode || fchmod(fd_of(to), mode) == 0;
}

// Root gives the new users the owner and group of the file they come
// from, which that owner could already read: the service that owned its
// user file can still write it. Where another account may write the
// directory, the file stays the run's own, for an input there may have
// been chosen by that account. A filesystem that takes no such owner (FAT
// or NTFS through FUSE, NFS with root squashed) leaves it as it is.
static bool give_owner(int fd, const FileMode& want) {
  struct stat have;
  if (fstat(fd, &have) != 0)
    return false;
  if (geteuid() != 0 || refuse_linked_inputs ||
      (have.st_uid == want.uid && have.st_gid == want.gid))
    return true;
  return fchown(fd, static_cast<uid_t>(want.uid),
                static_cast<gid_t>(want.gid)) == 0 ||
         errno == EPERM || errno == EINVAL || errno == ENOTSUP;
}

bool sys::copy_mode(Handle to, Handle from) {
  FileMode want;
  return sys::mode_of(from, &want) && give_owner(fd_of(to), want) &&
         sys::give_mode(to, want);
}

long sys::read(Handle h, void* buf, std::size_t size) {
  return static_cast<long>(
      again(Op::read, [&] { return ::read(fd_of(h), buf, size); }));
}

bool sys::write(Handle h, const void* buf, std::size_t size) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
    const ssize_t n =
        again(Op::write, [&] { return ::write(fd_of(h), p, size); });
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

bool sys::sync(Handle h) {
  return again(Op::sync, [&] { return fsync(fd_of(h)); }) == 0;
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

// O_NOATIME is for the directory's owner (and root): anyone else's
// listing would change its access time, and is not made.
bool sys::names_untouched(std::vector<std::string>* names) {
  int fd = again(Op::open, [] {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC);
  });
  if (fd < 0)
    return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    (void)::close(fd);
    return false;
  }
  while (const struct dirent* e = readdir(d))
    names->push_back(e->d_name);
  (void)closedir(d);
  return true;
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
