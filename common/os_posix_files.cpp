// The platform layer on POSIX systems: files and their I/O (opens, reads
// and writes, modes and owners). Linux's own here: O_NOATIME (a read that
// leaves the access time) and O_PATH (a file's mode without a right to it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os_posix.h"

namespace os {

Failure sys::failure() { return Failure{errno != 0 ? errno : EIO, 0, nullptr}; }

std::string sys::system_words(unsigned long) { return ""; }

bool sys::is_absence(unsigned long) { return false; }

Failure sys::failure_of(int error) { return Failure{error, 0, nullptr}; }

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

// Where linked inputs are refused, O_NOFOLLOW refuses a symbolic link in
// the open itself; a count of hard links is only a second line, for it
// can be raced (see run_as).
static Handle open_regular(const char* name, int flags) {
  if (linked_inputs_refused())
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
      sys::refuse(e == ELOOP && linked_inputs_refused() ? msg::kWhyLinkRefused
                  : e == ENOENT                         ? msg::kWhyDangling
                                                        : nullptr);
    errno = e;
    return kNoFile;
  }
  struct stat st;
  bool ok = regular_and_blocking(fd, &st);
  if (ok && !holds_data(fd, st))
    ok = refused(msg::kWhyKernelFile);
  if (ok && linked_inputs_refused() && st.st_nlink > 1)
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
bool sys::writes_in_place(bool removed) { return !removed; }

// A file of the run's own under name, where no file has it: O_EXCL never
// opens one that is there, nor the target of a link.
static int open_new(const char* name) {
  return again(Op::open, [&] {
    return ::open(name, kWriteFlags | O_CREAT | O_EXCL, 0600);
  });
}

// Closes and deletes the new file fd of name, which the run will not
// write, keeping why it was refused.
static Handle discard_new(int fd, const char* name) {
  const int e = errno;
  (void)::close(fd);
  (void)unlink(name);
  errno = e;
  return kNoFile;
}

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
    const bool removed = unlink(name) == 0;
    if (!removed && errno != EACCES && errno != EPERM && errno != EROFS)
      return kNoFile;
    if (sys::writes_in_place(removed))
      return open_in_place(name, st);
  } else if (errno != ENOENT) {
    return kNoFile;
  }
  // A name that reappeared meanwhile is refused: O_EXCL never opens it,
  // nor the target of a link. A dangling link of another name may lead to
  // the new file: it is refused as well.
  const int fd = open_new(name);
  if (fd < 0)
    return kNoFile;
  if (!own_new_file(fd) || fstat(fd, &st) != 0 ||
      (one_of(st, others) && !refused(msg::kWhyInput)))
    return discard_new(fd, name);
  *created = true;
  return fd;
}

Handle sys::create_new(const char* name) {
  const int fd = open_new(name);
  if (fd < 0) {
    if (errno == EEXIST)
      sys::refuse(msg::kWhyTaken);
    return kNoFile;
  }
  if (!own_new_file(fd))
    return discard_new(fd, name);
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

// The owner's write bit is kept; the group is want's where the process is root
// or a member of it, else the process's own. Only what differs is asked of the
// system; false when bits that differ cannot be set.
//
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
  if (geteuid() != 0 || linked_inputs_refused() ||
      (have.st_uid == want.uid && have.st_gid == want.gid))
    return true;
  return fchown(fd, static_cast<uid_t>(want.uid),
                static_cast<gid_t>(want.gid)) == 0 ||
         errno == EPERM || errno == EINVAL || errno == ENOTSUP;
}

// Run as root in a directory no other account may write, also the owner and
// group of from.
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

bool sys::close(Handle h) { return ::close(fd_of(h)) == 0; }

}  // namespace os
