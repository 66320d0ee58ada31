// What the scratch helpers do differently on each system: POSIX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#ifdef F_SETLEASE
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "scratch.h"

// The part of from before its last slash is kept and leaf goes after it: "a/b" with leaf "C"
// becomes "a/C", a bare "b" becomes "./C", and "/b" becomes "/C" because the cut at 0 leaves an
// empty directory. rename replaces a file that already has the new name.
bool rename_exactly(const std::string& from, const std::string& leaf) {
  const std::size_t cut = from.rfind('/');
  const std::string dir = cut == std::string::npos ? "." : from.substr(0, cut);
  return std::rename(from.c_str(), (dir + "/" + leaf).c_str()) == 0;
}

bool make_symlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

// One component of 4000 bytes is past Linux's limit of 255 for a name though still under the 4096
// for a whole path, so the lookup fails with ENAMETOOLONG rather than ENOENT.
std::string unlookable_name() { return std::string(4000, 'N'); }

bool exchange_names(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) ==
         0;
}

void set_read_only(const std::string& path, bool on) {
  struct stat st;
  // chmod follows links, so without this test a link's target would have its mode changed.
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return;
  mode_t write = S_IWUSR | S_IWGRP | S_IWOTH;
  // Turning it off does not bring the earlier mode back: 0644 becomes 0444, and 0444 then becomes
  // 0744, since the owner gets all three rights.
  chmod(path.c_str(), on ? st.st_mode & ~write : st.st_mode | S_IRWXU);
}

// Opens for writing too, because a POSIX write lock needs a writable descriptor. F_SETLK does not
// wait, so a lock held by another process leaves held_ false at once. Such locks belong to the
// process: closing any other descriptor of the same file in this process drops this one early.
ByteLock::ByteLock(const std::string& path, std::uint64_t offset)
    : offset_(offset) {
  handle_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(offset);
  l.l_len = 1;
  held_ = handle_ >= 0 && fcntl(static_cast<int>(handle_), F_SETLK, &l) == 0;
}

// Closing the descriptor gives the lock up, so no separate unlock is needed.
ByteLock::~ByteLock() {
  if (handle_ >= 0)
    close(static_cast<int>(handle_));
}

bool names_match_case() { return true; }

// A directory here is its inode, whatever path leads there; the lock's
// tests of other paths are Windows' own.
std::vector<std::string> other_paths(const std::string&) { return {}; }

// A rename here is never hindered by a reader.
Hold::Hold(const std::string&) {}
void Hold::release() {}

bool hides_links() { return false; }

// Asks about the name first and then about what it leads to. A link that leads nowhere thus comes
// back with named and link set, reached false and the size and identity still zero.
FileInfo file_info(const std::string& path) {
  FileInfo f;
  struct stat lst, st;
  if (lstat(path.c_str(), &lst) != 0)
    return f;
  f.named = true;
  f.link = S_ISLNK(lst.st_mode);
  if (stat(path.c_str(), &st) != 0)
    return f;
  f.reached = true;
  f.regular = S_ISREG(st.st_mode);
  f.size = static_cast<std::uintmax_t>(st.st_size);
  f.volume = st.st_dev;
  f.index = st.st_ino;
  return f;
}

// O_PATH reads nothing and takes no lease or lock: the run meets no sign
// of it, and the inode stays taken while it is open.
Pin::Pin(const std::string& path) : handle_(open(path.c_str(), O_PATH)) {}

Pin::~Pin() {
  if (handle_ >= 0)
    close(static_cast<int>(handle_));
}

MappedDrive::MappedDrive(const std::string&) {}
MappedDrive::~MappedDrive() {}

// unlink acts on a link itself and refuses a directory, which gives both halves of the promise.
bool remove_entry(const std::string& path) { return unlink(path.c_str()) == 0; }

bool make_hardlink(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0;
}

bool make_fifo(const std::string& path) {
  return mkfifo(path.c_str(), 0644) == 0;
}

// The kernel's form of an ACL: a version, then a tag, the rights and an id
// for each entry, little-endian; the mask keeps the group bits.
bool give_acl(const std::string& path, bool default_acl) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  const unsigned owner = (st.st_mode >> 6) & 7, group = (st.st_mode >> 3) & 7,
                 other = st.st_mode & 7;
  // The entries stand in ascending order of tag, as the kernel demands, and 0xFFFFFFFF fills the
  // id where an entry names no account. A mode of 0640 gives owner 6, group 4, mask 4 and other 0,
  // in 4 + 5 * 8 = 44 bytes.
  const unsigned entries[][3] = {{0x01, owner, 0xFFFFFFFF},
                                 {0x02, 4, 54321},
                                 {0x04, group, 0xFFFFFFFF},
                                 {0x10, group, 0xFFFFFFFF},
                                 {0x20, other, 0xFFFFFFFF}};
  std::string acl;
  const auto put = [&](unsigned v, int bytes) {
    for (int i = 0; i < bytes; i++)
      acl += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  const char* name =
      default_acl ? "system.posix_acl_default" : "system.posix_acl_access";
  return setxattr(path.c_str(), name, acl.data(), acl.size(), 0) == 0;
}

int file_mode(const std::string& path) {
  struct stat st;
  // The mask drops the file type and keeps the set-id and sticky bits: 0100644 gives 0644. A
  // failed stat gives -1 as well.
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                      : -1;
}

static constexpr uid_t kNobody = 65534;

bool give_away(const std::string& path, int mode) {
  // chown comes before chmod because a change of owner can clear the set-id bits that mode may ask
  // for.
  return geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) == 0 &&
         chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool given_away(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_uid == kNobody &&
         st.st_gid == kNobody;
}

std::string owner_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "absent";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

std::string file_times(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return "absent";
  // The nanoseconds are not padded, so 5 ns after second 10 reads "10.5": the string serves to
  // compare for equality, not to order times.
  auto ns = [](const struct timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
  };
  return ns(st.st_atim) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim);
}

#ifdef F_SETLEASE
// The filesystems a test machine keeps its temporary files on.
bool watches_writers() {
  struct statfs st;
  if (statfs(std::filesystem::temp_directory_path().c_str(), &st) != 0)
    return false;
  // Only the listed types count, so an unknown filesystem gives false.
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:      // ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}
#else
bool watches_writers() { return false; }
#endif

// The system's own flags, asked of the open file, directory or not.
static bool inode_flags(const std::string& path, unsigned long request,
                        int* flags) {
  // Reading rights are enough for these requests, and an immutable file could not be opened for
  // writing. O_NONBLOCK keeps a FIFO without a writer from blocking the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool done = ioctl(fd, request, flags) == 0;
  // close stands first so that the descriptor is closed even when the ioctl failed.
  return close(fd) == 0 && done;
}

InodeFlags::InodeFlags(const std::string& path, int add) : path_(path) {
  const int flags = (add & immutable ? FS_IMMUTABLE_FL : 0) |
                    (add & append_only ? FS_APPEND_FL : 0);
  int now = 0;
  // SETFLAGS replaces the whole set, so the current flags are read into was_ and the new ones
  // added to them. set_ becomes true only once both calls succeed, and the destructor relies on
  // that.
  set_ = flags != 0 && inode_flags(path_, FS_IOC_GETFLAGS, &was_) &&
         (now = was_ | flags, inode_flags(path_, FS_IOC_SETFLAGS, &now));
  ok_ = flags == 0 || set_;
}

// Must run before the directory holding path is removed, since an immutable file cannot be
// unlinked. A failed restore is reported as a test failure.
InodeFlags::~InodeFlags() {
  if (set_ && !inode_flags(path_, FS_IOC_SETFLAGS, &was_))
    ADD_FAILURE() << "the flags of " << path_ << " stay";
}
