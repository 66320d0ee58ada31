// The platform layer: the few services of the operating system that the
// upgrade programs use. Each system has one implementation file
// (os_posix.cpp, os_win.cpp); nothing outside them knows which system it
// runs on.
//
// Every file service consults the test seam (seam.h, os.cpp) first, so
// that tests can make any single call fail as the disk or the system
// would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// An open file. kNoFile is never a valid handle.
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

struct Date {
  int year;   // full year, e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

// --- Names -----------------------------------------------------------------

// True when name is present in the directory as anything at all: a file,
// a read-only file, a directory, a dangling symbolic link. Opens nothing.
bool exists(const char* name);

// True when both names are present and are one file: the same device and
// inode (on Windows the same volume and file index), links followed.
bool same_file(const char* a, const char* b);

// True when name is present and is the file open as h, links followed.
bool is_file(Handle h, const char* name);

// How a try at the upgrade lock went.
enum class Lock {
  held,         // taken, and held until the process ends
  busy,         // another process holds it
  unreadable,   // the directory cannot be opened to be locked
  unsupported,  // the filesystem gives no such lock
};

// Takes the upgrade lock of the current directory for the rest of the
// process.
Lock lock_directory();

// Takes the upgrade lock on the file open as h, held for the rest of the
// process even after h is closed. unreadable is not returned.
Lock lock_file(Handle h);

// True when another process holds an upgrade lock of the current
// directory, on the directory itself or on USERS.ZEM. Takes no lock
// itself, not even for a moment.
bool upgrade_locked();

// True when remove would delete name: it is present, and neither a
// directory nor a read-only file. Changes nothing.
bool may_remove(const char* name);

// True when open_write would open name: it is absent, or a plain file
// that it would not refuse. Changes nothing.
bool may_write(const char* name);

// Stores in *bytes the space free for the process's files on the
// filesystem that holds dir. False when the system cannot tell.
bool free_space(const char* dir, std::uint64_t* bytes);

// Deletes the file name. Fails when it is absent, a directory, or read-only
// (owner-write bit clear), whoever runs the program.
bool remove(const char* name);

// Renames from to to. Fails, and changes nothing, when from is absent or
// when anything named to already exists: it never replaces.
bool rename_noreplace(const char* from, const char* to);

// Flushes the current directory's entries (after renames) to stable
// storage; where the directory cannot be opened, the whole filesystem
// through the file named via. False when neither can be done.
bool sync_dir(const char* via);

// --- Files -----------------------------------------------------------------

// Opens an existing regular file for reading raw bytes, also through a
// symbolic link. Fails, without waiting, when name is absent, unreadable,
// a directory, a FIFO, a device or a socket.
Handle open_read(const char* name);

// As open_read, leaving the file's access time as it was where the system
// allows it (for the file's owner), so that looking changes nothing.
Handle open_read_untouched(const char* name);

// Opens name for writing raw bytes, creating it or cutting it to zero
// length, and stores in *created whether this call made it. Fails, without
// waiting, on anything but a regular file, on a symbolic link (dangling or
// not), on a file with more than one hard link, on a read-only file
// (owner-write bit clear) that this call did not create, whoever runs the
// program, and on a file that any name of others (a list ended by nullptr,
// or nullptr itself) leads to, by any link; a refused file is left
// untouched, and one it made is removed.
Handle open_write(const char* name, bool* created,
                  const char* const* others = nullptr);

// Gives the file to the permission bits of from, with the owner's write bit
// kept, and, where the process may (root), its owner and group; only what
// differs is asked of the system. False when bits that differ cannot be
// set.
bool copy_mode(Handle to, Handle from);

// Reads up to size bytes. Returns the count read, 0 at the end of the file,
// -1 on an error.
long read(Handle h, void* buf, std::size_t size);

// Writes all size bytes. False on an error or a short write (a full disk).
bool write(Handle h, const void* buf, std::size_t size);

// Moves the file position to offset bytes from the start. False on error.
bool seek(Handle h, std::uint32_t offset);

// Stores the file's current length in *len. False on error.
bool length(Handle h, std::int64_t* len);

// Forces what was written to h onto stable storage. False on error.
bool sync(Handle h);

// Closes h. False when the system reports an error; h is gone either way.
bool close(Handle h);

// --- Process and console ---------------------------------------------------

// Prepares the process, before any file is opened: closed standard
// descriptors opened on the null device, so that no data file takes their
// place; standard output unbuffered on a terminal and buffered otherwise;
// and a write past a file-size limit or to a console that has gone (a
// closed pipe) reported as a failed write rather than a killed process.
void init_process();

// Holds back every signal (on Windows every console control event) that
// would end the process, until release_signals; one that arrives in
// between takes effect then. For steps that must not be cut in half.
void hold_signals();
void release_signals();

// Makes a write to a closed pipe fail as a write rather than end the
// process.
void report_broken_pipe();

// Reads one key without echo and without Enter; returns its first code
// (0-255), or -1 when there is no key (standard input at its end or
// unreadable). Shows all console output before it waits.
int read_key();

// The command, at this system's usual shell, that makes the last rename
// of an interrupted swap without replacing anything.
extern const char kFinishSwap[];

// The local date of today.
Date today();

}  // namespace os
