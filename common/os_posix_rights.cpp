// The platform layer on POSIX systems: rights and accounts (whom a run
// acts as, taking on that account's rights, and what rights the modes do
// not show), and the rules the kernel applies at a call, one predicate
// each. Linux's own here: /proc/sys/fs/protected_hardlinks and
// protected_regular, statfs's kind of filesystem, statx's attributes (the
// immutable and append-only flags), and the ACLs' extended attributes
// (system.posix_acl_access, system.posix_acl_default).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os_posix.h"

namespace os {

// Set by act_as where any account may have planted an input.
static bool refuse_linked_inputs = false;

bool linked_inputs_refused() { return refuse_linked_inputs; }

// A POSIX ACL needs no look of its own: the group bits of a directory with
// one are the mask, which bounds every entry it names, so an entry that
// lets another account write shows as the group write bit.
static bool others_may_write(const struct stat& dir) {
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A setting of fs as the kernel holds it (0 to 9); -1 where it cannot be
// read.
static int fs_setting(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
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

// What the system lets an account link: 1, only the files it may read and
// write itself; 0, any file it can name; -1 where it cannot be read.
static int protected_hardlinks() {
  if (protected_hardlinks_override() != kSystemSetting)
    return protected_hardlinks_override();
  return fs_setting("/proc/sys/fs/protected_hardlinks");
}

// Run as root in a directory of another account, the run takes that account's
// rights (as_owner), so that a link or a race of that account reaches only what
// it could reach itself. Run as root where another account may write the
// directory (a group or other write bit, an ACL entry), whoever owns it
// (shared), an input that is a symbolic link or has a second hard link is
// refused, for any account may have planted it.
//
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
  if (who.shared && !(statfs(".", &fs) == 0 && !fs_kind(fs).hard_links)) {
    who.hardlinks_setting = protected_hardlinks();
    if (who.hardlinks_setting != 1)
      who.stop = RunAs::Stop::hardlinks;
  }
  return who;
}

// The account's own groups, then its group, then its user id, as su and
// OpenSSH's privilege separation take them; never the directory's group,
// nor one of root's. Once done, root's rights cannot be had back.
static bool become(uid_t uid, Failure* why) {
  const auto refused = [why](const char* own) {
    *why = own != nullptr ? Failure{0, 0, own} : sys::failure();
    return false;
  };
  struct stat dir;
  if (stat(".", &dir) != 0)
    return refused(nullptr);
  if (dir.st_uid != uid)
    return refused(msg::kWhyOwnerChanged);
  errno = 0;
  const struct passwd* pw = getpwuid(uid);
  if (pw == nullptr)
    return refused(errno != 0 ? nullptr : msg::kWhyNoAccount);
  const gid_t gid = pw->pw_gid;
  if (initgroups(pw->pw_name, gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return refused(nullptr);
  if (setuid(0) == 0 || geteuid() != uid || getegid() != gid)
    return refused(msg::kWhyRootKept);
  return true;
}

// For as_owner, the account's own supplementary groups and primary group (never
// root's, nor the directory's), then its user id, each checked; for shared, the
// refusal of linked inputs from then on.
bool sys::act_as(const RunAs& who, Failure* why) {
  if (who.stop != RunAs::Stop::none)
    return false;
  // Once refused, linked inputs stay refused: a second look, by the
  // account taken on, no longer sees the shared directory as root does.
  refuse_linked_inputs = refuse_linked_inputs || who.shared;
  return !who.as_owner || become(static_cast<uid_t>(who.uid), why);
}

// --- The kernel's rules at the call ---------------------------------------

// statx tells the flags that FS_IOC_GETFLAGS would, without opening the
// file: they are known of a file the account may not read, and of a FIFO,
// which an open could block on.
static bool flag_set(const char* name, std::uint64_t flag) {
  struct statx sx;
  if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
    return false;
  return (sx.stx_attributes_mask & sx.stx_attributes & flag) != 0;
}

// The kernel's rule (may_create, may_delete): write and search rights on
// the directory for the effective ids and groups; the check of a write
// right refuses an immutable directory too, for root as well.
bool sys::may_change_directory() {
  return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// The kernel's rule (check_sticky): in a sticky directory only the name's
// owner, the directory's, or a process that may override owners (root
// here) removes, renames or replaces it.
bool sys::kept_by_sticky(const char* name) {
  struct stat st, dir;
  const uid_t me = geteuid();
  return lstat(name, &st) == 0 && stat(".", &dir) == 0 &&
         (dir.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me &&
         dir.st_uid != me;
}

// The kernel's rule (may_delete, may_open): an immutable or append-only
// file is neither removed, renamed, replaced nor opened to be cut, by
// root either, each refused with EPERM.
bool sys::kept_by_flags(const char* name) {
  return flag_set(name, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
}

// The kernel's rule of fs.protected_hardlinks (may_linkat): where it is not
// 0, a link of a file that the account neither owns nor may read and
// write, or of anything but a plain file without set-id bits, fails with
// EPERM; root's right to override owners lifts it.
bool sys::refused_by_protected_hardlinks(const char* name) {
  struct stat st;
  const uid_t me = geteuid();
  if (protected_hardlinks() == 0 || lstat(name, &st) != 0 || me == 0 ||
      st.st_uid == me)
    return false;
  const bool set_id = (st.st_mode & S_ISUID) != 0 ||
                      (st.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
  return !S_ISREG(st.st_mode) || set_id ||
         faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS) != 0;
}

// The kernel's rule of fs.protected_symlinks (may_follow_link): in a sticky
// directory that all may write, a symbolic link is followed, where it is
// not 0, only for its owner or where the directory's owner owns it too;
// else EACCES, for root as well.
bool sys::refused_by_protected_symlinks(const char* name) {
  struct stat link, dir;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return lstat(name, &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(".", &dir) == 0 && link.st_uid != geteuid() &&
         (dir.st_mode & kShared) == kShared && dir.st_uid != link.st_uid &&
         fs_setting("/proc/sys/fs/protected_symlinks") >= 1;
}

// The kernel's rule of fs.protected_regular (may_create_in_sticky): an
// O_CREAT open of a regular file that is there fails with EACCES in a
// sticky directory that others may write (all of them at 1, its group too
// at 2), where neither the directory's owner nor the account owns the
// file; no right of root lifts it.
bool sys::refused_by_protected_regular(const char* name) {
  struct stat st, dir;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || stat(".", &dir) != 0 ||
      (dir.st_mode & S_ISVTX) == 0 || st.st_uid == dir.st_uid ||
      st.st_uid == geteuid())
    return false;
  const int setting = fs_setting("/proc/sys/fs/protected_regular");
  return (setting >= 1 && (dir.st_mode & S_IWOTH) != 0) ||
         (setting >= 2 && (dir.st_mode & S_IWGRP) != 0);
}

// An ACL is a header of 4 bytes and an entry of 8 for each account or
// group it names. One of the owner, the group and the others alone says
// what the mode says; a mask and a named entry say more, and an entry
// that denies or grants a step is not seen in the mode.
static bool acl_beyond_mode(const char* name, const char* attribute) {
  const ssize_t n = getxattr(name, attribute, nullptr, 0);
  return n > 4 + 3 * 8;
}

static bool rights_beyond_mode(const char* name) {
  return acl_beyond_mode(name, "system.posix_acl_access") ||
         acl_beyond_mode(name, "system.posix_acl_default");
}

// The ACLs looked at are those of "." and of the fixed names. A network
// filesystem and a FUSE daemon decide on the server's rules or their own,
// which no mode here tells; so may a filesystem of a kind not known here. A
// security module (SELinux, AppArmor) decides by a policy of its own as well,
// but one that lets a program write its own directory at all lets it do each
// step there.
bool sys::refusals_unforeseen() {
  struct statfs fs;
  if (statfs(".", &fs) == 0 && !fs_kind(fs).local_only)
    return true;
  if (rights_beyond_mode("."))
    return true;
  for (const char* name : names::kFixed)
    if (rights_beyond_mode(name))
      return true;
  return false;
}

}  // namespace os
