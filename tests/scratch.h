// Helpers for tests that work on real files: a fresh scratch directory per
// test, whole-file reads and writes, and what the tests' own system can do
// with names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty directory, removed with all it holds at the end of scope.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool has(const std::string& name) const;
  // The names present, sorted.
  std::vector<std::string> names() const;
  void make_read_only(const std::string& name) const;
  void make_dir(const std::string& name) const;
  void set_length(const std::string& name, std::uintmax_t n) const;

 private:
  std::string dir_;
};

// Gives the directory dir the permission bits mode (0300, say) for its
// lifetime, then the owner's rights back, so that it can be removed.
class DirectoryMode {
 public:
  DirectoryMode(const std::string& dir, int mode);
  ~DirectoryMode();
  DirectoryMode(const DirectoryMode&) = delete;
  DirectoryMode& operator=(const DirectoryMode&) = delete;

 private:
  std::string dir_;
};

// Makes the test's current directory dir for its lifetime.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();

 private:
  std::string old_;
};

// --- What differs between systems (scratch_posix.cpp, scratch_win.cpp) ---

// Makes a symbolic link; false where the system or its user cannot.
bool make_symlink(const std::string& target, const std::string& link);

// A name whose lookup fails for another reason than that there is no such
// file: one too long for the system, or with a character it refuses.
std::string unlookable_name();

// Exchanges the names a and b at once (renameat2 with RENAME_EXCHANGE);
// false where the system cannot, or one of them is absent.
bool exchange_names(const std::string& a, const std::string& b);

// Renames the file from to the name leaf in the same directory, spelt as
// leaf is even where this system's lookups ignore case and another file
// has the name in other letters (under Wine, by its host's own call);
// false where no such name can be made.
bool rename_exactly(const std::string& from, const std::string& leaf);

// Removes path unless it is a directory: a link, to a directory too, is
// removed itself, never followed. False when path is a directory or
// cannot be removed.
bool remove_entry(const std::string& path);

// Whether the programs' system shows a link that make_symlink made as the
// file it leads to, without a sign of the link (Wine, whose links are the
// host's own), so that a deletion or a rename of the name would reach the
// file it leads to.
bool hides_links();

// Makes a second hard link; false where the system cannot.
bool make_hardlink(const std::string& target, const std::string& link);

// Makes a FIFO; false where the system has none.
bool make_fifo(const std::string& path);

// Gives path an ACL (its default one, for a directory, where default) that
// names one more account beside what its mode says, the mode itself
// unchanged; false where the system or the filesystem keeps no ACLs.
bool give_acl(const std::string& path, bool default_acl);

// Makes a file read-only as the system has it (the owner's write bit, or
// the read-only attribute), or writable again.
void set_read_only(const std::string& path, bool on);

// The permission bits of path (links followed), or -1 where the system
// has none.
int file_mode(const std::string& path);

// Gives path to the account that nobody logs in as, with the permission
// bits mode; false where the test's user cannot (not root).
bool give_away(const std::string& path, int mode);

// Whether path belongs to that account.
bool given_away(const std::string& path);

// The owner and group of path (links followed) as "UID:GID", or "" where
// the system keeps none.
std::string owner_of(const std::string& path);

// The access, modification and change times of path, to the nanosecond,
// as one string; empty where the system keeps none worth comparing.
std::string file_times(const std::string& path);

// Whether names differing in case only are different names.
bool names_match_case();

// Other paths that lead to the directory dir (its short name, another
// drive letter), where the system has them.
std::vector<std::string> other_paths(const std::string& dir);

// Whether the system tells a reader before any process opens its file for
// writing (os::watch), for the files of a Scratch: a read lease on Linux,
// on a filesystem of the kernel's own (not FUSE, not shared).
bool watches_writers();

// The kernel's flags that keep a file as it is (chattr's i and a), given
// to path for the scope and as they were again after it; ok() is false
// where the system, the filesystem or the test's user keeps none.
class InodeFlags {
 public:
  enum Flag { none = 0, immutable = 1, append_only = 2 };
  InodeFlags(const std::string& path, int add);
  ~InodeFlags();
  InodeFlags(const InodeFlags&) = delete;
  InodeFlags& operator=(const InodeFlags&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int was_ = 0;
  bool set_ = false;
  bool ok_ = false;
};

// Maps a free drive letter to the directory dir for its lifetime, as
// subst does; path() is the drive's root, or "" where the system has no
// drive letters.
class MappedDrive {
 public:
  explicit MappedDrive(const std::string& dir);
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string link_;  // under Wine, the drive's link in the prefix
};

// An exclusive lock of the one byte at offset of path, as a Windows run
// takes it (LockFileEx; on Linux the POSIX write lock that Wine and a file
// server make of it), held by this process until the end of scope.
class ByteLock {
 public:
  ByteLock(const std::string& path, std::uint64_t offset);
  ~ByteLock();
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;
  bool held() const { return held_; }

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t offset_ = 0;
  bool held_ = false;
};

// Holds path open, as a virus scanner would, without letting it be
// renamed or deleted (no delete sharing), until release or the end of
// scope; nothing where the system has no such hold.
class Hold {
 public:
  explicit Hold(const std::string& path);
  ~Hold() { release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  bool held() const { return handle_ != nullptr; }
  void release();

 private:
  void* handle_ = nullptr;
};

// What a name leads to now, for telling a file's origin by its identity
// (its device and number, or volume serial and file index), not by its
// bytes.
struct FileInfo {
  bool named = false;    // the name is there, a link that leads nowhere too
  bool reached = false;  // it leads to a file or a directory
  bool link = false;     // the name is itself a symbolic link
  bool regular = false;  // what it leads to is a regular file
  std::uintmax_t size = 0;
  std::uint64_t volume = 0, index = 0;  // the identity, when reached
  bool same_file(const FileInfo& o) const {
    return reached && o.reached && volume == o.volume && index == o.index;
  }
};
FileInfo file_info(const std::string& path);

// Keeps the file that path leads to (links followed) from being freed
// for its lifetime, so that no file made meanwhile takes its identity,
// without reading it or standing in the way of anything done to it or to
// its name; nothing where the system never gives a freed identity again.
class Pin {
 public:
  explicit Pin(const std::string& path);
  ~Pin();
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

 private:
  long handle_ = -1;
};

// --- The same everywhere ---------------------------------------------------

// Shows control bytes readably in a failure message.
std::string visible(const std::string& bytes);

// Turns every LF into CR LF.
std::string crlf(const std::string& text);
