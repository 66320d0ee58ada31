// What the POSIX files of the platform layer (os_posix_*.cpp) share:
// small helpers of their own, and the look-up in the one table of
// filesystem kinds (os_posix_locks.cpp). Seen by those files alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "names.h"
#include "os_sys.h"
#include "seam.h"

namespace os {

inline int fd_of(Handle h) { return static_cast<int>(h); }

// False, with why for the reason.
inline bool refused(const char* why) {
  sys::refuse(why);
  return false;
}

// Why st is not a file to read or write, where it is none.
inline const char* not_plain(const struct stat& st) {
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
inline auto again(Op op, Call call) {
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

// MS-DOS knows a read-only attribute; here it is the owner's write bit,
// honoured for root as well.
inline bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether act_as refuses linked inputs (os_posix_rights.cpp).
bool linked_inputs_refused();

// A kind of filesystem, by the magic number that statfs gives.
struct FsKind {
  unsigned long magic;
  const char* name;
  bool holds_data;  // its files keep their bytes; else the kernel makes
                    // them as they are read (proc, sysfs)
  bool local_only;  // changed only through this kernel: no other machine,
                    // no FUSE daemon, writes behind its back
  bool hard_links;  // a file may have a second name
};

// The kind of the filesystem fs is, or of one this system does not know:
// then it holds data, may be changed elsewhere and has hard links.
const FsKind& fs_kind(const struct statfs& fs);

// Whether the file open as fd, whose status is st, holds data of its own.
bool holds_data(int fd, const struct stat& st);

}  // namespace os
