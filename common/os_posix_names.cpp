// The platform layer on POSIX systems: names, pins and renames (what a
// name is, its removal, renames that never replace, pins that keep a
// file by its identity, the directory's entries made durable). Linux's
// own here: renameat2 with RENAME_NOREPLACE, O_PATH (the pins), syncfs
// (a directory that cannot be opened) and O_NOATIME (the listing).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os_posix.h"

namespace os {

// The system shows every link as one: only a symbolic link leads
// elsewhere.
std::string sys::link_target(const char* name) {
  char to[4096];
  const ssize_t n = readlink(name, to, sizeof to);
  return n > 0 && static_cast<std::size_t>(n) < sizeof to
             ? std::string(to, static_cast<std::size_t>(n))
             : "";
}

// Anything at all is there: a file, a read-only file, a directory, a dangling
// symbolic link. Opens nothing.
//
// Only "no such file" is absent: a name that cannot be looked at may
// still be a file, and a run that took it for none would replace it.
bool sys::exists(const char* name) {
  struct stat st;
  if (again(Op::exists, [&] { return lstat(name, &st); }) == 0)
    return true;
  return errno != ENOENT && errno != ENOTDIR;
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

bool sys::owner_may_not_write(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IWUSR) == 0;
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

bool sys::remove(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !removable_or_why(st))
    return false;
  return unlink(name) == 0;
}

// A name that the sticky directory or the file's flags keep, in the
// kernel's own words (EPERM), which the run then meets at the call: rename(2)
// and unlink(2) never follow a link.
static bool kept_or_why(const char* name) {
  if (!sys::kept_by_flags(name) && !sys::kept_by_sticky(name))
    return true;
  sys::refuse_as(EPERM);
  return false;
}

bool sys::may_remove(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && removable_or_why(st) && kept_or_why(name);
}

bool sys::may_rename(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && kept_or_why(name);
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

// A pin reads and writes nothing and stands in no one's way: it is kept to tell
// later whether a name still leads to that very file.
//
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

// remove_unpinned: the check and the deletion act on one file (kNoFile pins
// stand for nothing). name is first renamed, without replacing, to a name of
// this process's own (aside_name), checked there through a handle of its own
// and deleted there, or put back; where the filesystem has no RENAME_NOREPLACE,
// the check and the move are two calls.
//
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

// After renames, the directory's entries to stable storage; else the whole
// filesystem through the file named via; false when neither can be done.
//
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

// The names as UTF-8; false, and nothing read, for a directory of another
// account's.
//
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

}  // namespace os
