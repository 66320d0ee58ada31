// The platform layer: the few services of the operating system that the
// upgrade programs use. Each stateful one calls through one table
// (os_backend.h): the system's, or the view's (begin_view), behind the
// test seam (seam.h), which can make any single call fail as the disk or
// the system would. Each system has its own files (os_posix*.cpp,
// os_win*.cpp); nothing outside them knows which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace os {

// An open file. kNoFile is never a valid handle.
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

struct Date {
  int year;   // full year, e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

// --- Why a service failed -------------------------------------------------

// Why a service of this layer failed, taken at the failing call: the
// system's error as the service saw it, or the run's own refusal where
// the system saw none (a text of names.h).
struct Failure {
  int error = 0;              // errno, where the C library gave it
  unsigned long system = 0;   // the system's own code (Windows), where it did
  const char* own = nullptr;  // the run's own reason, else nullptr
};

// Why the last service that failed failed. A service that succeeds leaves
// it as it was.
Failure last_failure();

// True when f is the system's "no such file" (ENOENT, ENOTDIR;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
bool is_absence(const Failure& f);

// f in words: the run's own, or the system's (strerror; on Windows the
// system's message).
std::string reason(const Failure& f);

// Writes "name: why" as one line to standard error, after standard
// output is flushed, so that 2>&1 keeps the order; in a view, to the
// view's own (ViewEnd::errors).
void tell(const char* name, const std::string& why);

// --- The account a run acts as -------------------------------------------

// Whom a run of the upgrade programs, started by this process in the
// current directory, acts as.
struct RunAs {
  // Run as root in a directory of another account: the run takes that
  // account's rights, so that a link or a race of that account reaches
  // only what it could reach itself.
  bool as_owner;
  // Run as root in a directory that another account may write (a group
  // or other write bit, an ACL entry), whoever owns it: an input that is a
  // symbolic link or has a second hard link is refused, for any account
  // may have planted it.
  bool shared;
  // What ends the run before anything changes.
  enum class Stop {
    none,
    no_account,  // as_owner, but no account has the directory owner's number
    hardlinks,   // shared, and the system lets an account link files it
                 // neither owns nor may write
  } stop;
  int hardlinks_setting;  // fs.protected_hardlinks as read, -1 unreadable
  unsigned long uid;      // the account acted as
  char name[64];          // its name, or its number where it has none
};

// Tells whom a run would act as. Changes nothing.
RunAs run_as();

// Takes on what run_as told: for as_owner the account's own supplementary
// groups and primary group (never root's, nor the directory's), then its
// user id, each checked; for shared, the refusal of linked inputs. False
// when who.stop is not none or a step fails.
bool act_as(const RunAs& who);

// True where an ACL, or a network or FUSE filesystem, may refuse a step.
bool refusals_unforeseen();

// --- Names -----------------------------------------------------------------

// True when name is present in the directory as anything at all: a file,
// a read-only file, a directory, a dangling symbolic link; also when the
// test fails for any reason but "no such file" (ENOENT, ENOTDIR;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), for what cannot be looked
// at may be there. Opens nothing.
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
// process even after h is closed (or until unlock_files): besides a lock
// of this system's own, a lock of the byte at kLockByte, which a file
// server passes to its other clients. busy when another process holds
// either. unreadable is not returned.
Lock lock_file(Handle h);

// Past the largest user file (32,767 records of 2,048 bytes), within 32
// bits: a byte no read or write of a user file reaches.
constexpr std::uint32_t kLockByte = 0x40000000;

// True when another process holds an upgrade lock of the current
// directory, on the directory itself or on USERS.ZEM (the byte-range lock
// of lock_file among them). Takes no lock itself, not even for a moment.
bool upgrade_locked();

// Ends the locks that lock_file took; the process's end ends them too.
void unlock_files();

// True when the lock that lock_file would take on name reaches fewer
// runs than it should: on Windows a file that cannot be opened for
// writing, whose lock keeps out the Windows clients of a file server but
// neither another Wine session nor the Linux build. False elsewhere.
bool lock_reaches_less(const char* name);
// What the plan notes where the lock of USERS.ZEM reaches less; "" where
// it never does.
extern const char kLockReachesLess[];

// True when name is a plain file, no link, whose owner may not write it
// (on Windows, its read-only mark).
bool owner_may_not_write(const char* name);

// True when remove would delete name: it is present, and neither a
// directory nor a read-only file, nor a link that the system would follow
// to delete the file it leads to (as Wine does with a link of its host).
// Changes nothing.
bool may_remove(const char* name);

// True when a rename would move name itself: it is present, and not a
// link that the system would follow to move the file it leads to.
// Changes nothing.
bool may_rename(const char* name);

// True when open_write would open name: it is absent, or a plain file
// that it would not refuse. Changes nothing.
bool may_write(const char* name);

// Stores in *bytes the space free for the process's files on the
// filesystem that holds dir, and in *block the size of the blocks that
// filesystem gives a file. False when the system cannot tell, as for a
// filesystem that counts no blocks.
bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block);

// The bytes of disk that the file name holds (its blocks, not its length);
// 0 when it is absent, or not a plain file.
std::uint64_t allocated(const char* name);

// True when the process may create and remove names in the current
// directory.
bool may_change_directory();

// Deletes the file name. Fails when it is absent, a directory, or read-only
// (owner-write bit clear), whoever runs the program.
bool remove(const char* name);

// Renames from to to. Fails, and changes nothing, when from is absent or
// when anything named to already exists: it never replaces.
bool rename_noreplace(const char* from, const char* to);

// Renames the file from to to, replacing a file named to. Fails when from
// is absent, or to is a directory.
bool rename_replacing(const char* from, const char* to);

// --- Pins: files known by their identity alone -----------------------------

// Pins the file open as h, which name must lead to now (itself, or by a
// link): a handle that reads and writes nothing and stands in no one's
// way, kept to tell later whether a name still leads to that very file.
// kNoFile when name is absent or leads to another file.
Handle pin(Handle h, const char* name);

// True when name is now the file pinned as p, or a link that leads to it,
// as both tell it at this moment. False for kNoFile.
bool is_pinned(const char* name, Handle p);

// What remove_unpinned found where it deleted nothing.
struct Kept {
  bool pinned = false;  // name was one of the pinned files (or could not
                        // be told from them), and is kept
  std::string aside;    // the name it stays under, where a new file took its
                        // own meanwhile and it could not be put back; ""
                        // otherwise
};

// Deletes name as remove does, but only while it is none of the n pinned
// files of pins (kNoFile entries stand for nothing): the check and the
// deletion act on one file. On Linux name is first renamed, without
// replacing, to a name of this process's own (aside_name), checked there
// through a handle of its own and deleted there, or put back; on Windows
// it is checked and deleted through one handle. Where the filesystem
// renames no other way than by a check and a rename (no
// RENAME_NOREPLACE), the check and the move are two calls. *kept says
// why nothing was deleted.
bool remove_unpinned(const char* name, const Handle* pins, int n, Kept* kept);

// The name a deletion of name moves it to first: "<name>.<pid>.del", or,
// short, "ZEM<five hex digits of the pid>.DEL" for a filesystem that takes
// only 8.3 names.
std::string aside_name(const char* name, bool short_name);

// Stores in *names the names in the current directory, as UTF-8, read
// without changing the directory's access time. False, and nothing read,
// where that cannot be (on Linux, a directory of another account's).
bool names_untouched(std::vector<std::string>* names);

// Whether name is one that aside_name gives USERS.OLD, of any process: an
// older backup that a run was deleting when it was cut short, or could
// not put back.
bool is_aside_name(const std::string& name);

// Deletes name as remove does, only while it is the file pinned as p.
bool remove_pinned(const char* name, Handle p);

// Renames from to to as rename_noreplace does, only while from is the file
// pinned as p; changes nothing otherwise.
bool rename_pinned(const char* from, const char* to, Handle p);

// Renames from to to as rename_replacing does, only while from is the file
// pinned as p; changes nothing otherwise.
bool rename_replacing_pinned(const char* from, const char* to, Handle p);

// Gives the pin back; kNoFile is ignored.
void unpin(Handle p);

// Flushes the current directory's entries (after renames) to stable
// storage; where the directory cannot be opened, the whole filesystem
// through the file named via. False when neither can be done.
bool sync_dir(const char* via);

// --- Files -----------------------------------------------------------------

// Opens an existing regular file for reading raw bytes, also through a
// symbolic link (not where act_as refuses linked inputs). Fails, without
// waiting, when name is absent, unreadable, a directory, a FIFO, a device
// or a socket, a file of a filesystem that holds no data (proc, sysfs,
// devtmpfs and their kin), or, where linked inputs are refused, a symbolic
// link or a file with a second hard link; and when it is a file that this
// process has open as an output (open_write, create_new): no run reads
// what it writes.
Handle open_read(const char* name);

// As open_read, leaving the file's access time as it was where the system
// allows it (for the file's owner), so that looking changes nothing.
Handle open_read_untouched(const char* name);

// Opens name for writing raw bytes as a new file, mode 0600 until
// copy_mode gives it its own, and stores in *created whether this call
// made it. A file already there is removed first, and the new one created
// where nothing else can have taken the name; only where the directory
// forbids the removal is the file opened in place and cut to zero length,
// and only a file of the process's own account.
// Fails, without waiting and leaving what is there untouched, on anything
// but a regular file, on a symbolic link (dangling or not), on a file with
// more than one hard link, on a read-only file (owner-write bit clear),
// whoever runs the program, on a file that any name of others (a list
// ended by nullptr, or nullptr itself) leads to, by any link, and on a
// name that reappears between the removal and the creation.
Handle open_write(const char* name, bool* created,
                  const char* const* others = nullptr);

// Creates name as a new file for writing raw bytes, as open_write makes
// one. Fails, and changes nothing, when anything at all has that name: a
// file, a directory, a link (dangling or not).
Handle create_new(const char* name);

// The permission bits, owner and group of a file, as read from an open
// handle.
struct FileMode {
  unsigned bits;  // the permission bits, 0777 at most
  unsigned long uid, gid;
};

// Stores in *m what the file open as h has. False on an error, and where
// the system keeps no modes (Windows).
bool mode_of(Handle h, FileMode* m);

// Stores in *m what the file name has, looked at through a handle of its
// own that follows no link: false when name is absent, a link, or anything
// but a regular file.
bool mode_of_name(const char* name, FileMode* m);

// Gives the file open as to the permission bits of want, with the owner's
// write bit kept, and its group where the process is root or a member of
// it, else the process's own group; the owner stays the process's, which
// made the file. Only what differs is asked of the system. False when bits
// that differ cannot be set.
bool give_mode(Handle to, const FileMode& want);

// The same, with the mode of the file open as from; on Linux, run as root
// in a directory no other account may write, also its owner and group.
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

// Asks the system to tell this process before any process opens the file
// of h (open for reading) for writing or cuts it, and to make that process
// wait until it has been told (on Linux a read lease). True when the
// system will: while unchanged_since_watch(h) says so, the file's length
// is what it was when the watch began. False where it will not:
// the file is open for writing somewhere, the process neither owns it nor
// may lease it, the filesystem may be changed other than through this
// system (FUSE, a network filesystem) or gives no such notice, or the
// system has none (Windows). One file is watched at a time: a new watch ends
// the last.
bool watch(Handle h);

// True while h is watched and no process can have changed its file since
// the watch began. False from the moment one may have (the watch has then
// ended, and the other process goes on at once). Costs no system call.
bool unchanged_since_watch(Handle h);

// Ends the watch of h, if it is watched; a watch also ends when h is
// closed.
void unwatch(Handle h);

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

// The program's arguments, argv[0] first, as UTF-8: on Windows read from
// the system as UTF-16, whatever the code page of the console; elsewhere
// argv as given.
std::vector<std::string> arguments(int argc, char** argv);
// The path of the current directory, whole, as UTF-8 (on Windows read as
// UTF-16, of any length the system allows); "" when the system cannot
// tell.
std::string current_directory();
// Writes size bytes of UTF-8 text to stream (stdout or stderr): to a
// console as its characters, otherwise as the bytes, through the stream.
// False only when a console refused them; a failed write through the
// stream is left in its error flag.
bool write_text(std::FILE* stream, const char* text, std::size_t size);

// --- Code pages ------------------------------------------------------------

// What code_page gives for a byte that stands for no character.
constexpr char32_t kNoChar = 0xFFFFFFFF;
// Stores in chars[b] the character that the byte b alone stands for in
// DOS or Windows code page number, as the system's own converter gives it
// (iconv's "CP<number>" on Linux, MultiByteToWideChar on Windows), or
// kNoChar where the converter rejects it. False, and nothing stored, when
// the converter knows no such code page.
bool code_page(int number, char32_t chars[256]);

// Writes size bytes of a program's console output through stdout, or, in a
// view, to the view's console. A failed write is left in stdout's error
// flag, and its reason kept for tell_console_failure.
void console(const char* text, std::size_t size);

// Flushes stdout, and where a write of the console failed (but for a
// reader that went away, EPIPE) names the first failure on stderr, once:
// "standard output: <the system's reason>". init_process has it called
// as the process ends; changes no status.
void tell_console_failure();

// --- The view: a run in which nothing changes --------------------------------

// What a name holds after a run in the view.
struct ViewFile {
  const char* name;    // one of the names that begin_view was given
  bool regular;        // a plain file; else bytes is -1
  std::int64_t bytes;  // its length
  const char* was;     // the name the same file had before, nullptr for a
                       // file that the run created
};

// From now until end_view, every service acts on a view of the current
// directory as it is, for the account this process acts as: reads go to
// the real files (their access times untouched), every change lands in
// memory as sizes only, and fails where the system would for a reason
// known now (rights, a read-only file, a link, a name that leads to
// another of names, a directory under the name, a directory that forbids
// change, the free space in whole blocks, another run's lock, which
// upgrade_locked tells); the console goes to a buffer, and read_key gives
// answer (-1: no key). names, ended by nullptr, are the names looked at
// now and reported at the end. Takes no lock and holds no lease.
void begin_view(const char* const* names, int answer);

// What a run in the view did, as end_view tells it.
struct ViewEnd {
  std::string console;          // the bytes written to the console
  std::string errors;           // the lines written to standard error
  std::vector<ViewFile> files;  // each of the names present, in order
  bool asked = false;           // read_key was asked for a key
  std::uint64_t needed = 0;     // the most disk, in whole blocks, that its
                                // files took at once beyond what was there
};

// Ends the view, telling what the run did in it; the services act on the
// directory again.
ViewEnd end_view();

// The command, at this system's usual shell, that makes the last rename
// of an interrupted swap without replacing anything.
extern const char kFinishSwap[];
// The commands at that shell that rename the file of the first %s to the
// second without replacing anything, and that make the file of %s
// writable (its read-only mark cleared).
extern const char kRenameCommand[];
extern const char kWritableCommand[];
// The commands at that shell that keep an upgraded USERS.ZEM as USERS.181
// and put USERS.OLD back as USERS.ZEM, failing visibly, with nothing
// renamed over, where a name is taken.
extern const char kWayBack[];

// True when arg asks a program for its help in this system's own way,
// beside -h and --help: "/?" on Windows; never elsewhere.
bool is_help_switch(const char* arg);

// The local date of today.
Date today();

}  // namespace os
