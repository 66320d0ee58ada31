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

// An open file; kNoFile, which no open gives, for none.
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

// A day of the calendar.
struct Date {
  int year;   // full year, e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

// --- Why a service failed -------------------------------------------------

// Why a service failed: the system's error, or the run's own refusal.
struct Failure {
  int error = 0;              // errno, where the C library gave it
  unsigned long system = 0;   // the system's own code (Windows), where it did
  const char* own = nullptr;  // the run's own reason, else nullptr
};

// Why the last service that failed failed; a success leaves it as it was.
Failure last_failure();

// True when f is the system's "no such file" (ENOENT, ENOTDIR, or its kin).
bool is_absence(const Failure& f);

// f in words: the run's own text, else the system's message for its error.
std::string reason(const Failure& f);

// Writes "name: why" to standard error after stdout (a view's to its own).
void tell(const char* name, const std::string& why);

// --- The account a run acts as -------------------------------------------

// Whom a run started here acts as, and what ends it before it begins.
struct RunAs {
  bool as_owner;  // root in another account's directory: takes its rights
  bool shared;    // root where other accounts may write: no linked inputs
  // What ends the run before anything changes.
  enum class Stop {
    none,
    no_account,  // as_owner, but no account has the directory owner's number
    hardlinks,   // shared, and an account may link what it may not write
  } stop;
  int hardlinks_setting;  // fs.protected_hardlinks as read, -1 unreadable
  unsigned long uid;      // the account acted as
  char name[64];          // its name, or its number where it has none
};

// Whom a run would act as, and its stop where it may not. Changes nothing.
RunAs run_as();

// Takes on what run_as told; false where who.stop says so or a step fails.
bool act_as(const RunAs& who);

// True where an ACL, or a network or FUSE filesystem, may refuse a step.
bool refusals_unforeseen();

// --- Names -----------------------------------------------------------------

// True when name is there as anything, or its look fails but for absence.
bool exists(const char* name);

// True when both names are present and, links followed, are one file.
bool same_file(const char* a, const char* b);

// True when name is present and, links followed, is the file open as h.
bool is_file(Handle h, const char* name);

// How a try at the upgrade lock went.
enum class Lock {
  held,         // taken, and held until the process ends
  busy,         // another process holds it
  unreadable,   // the directory cannot be opened to be locked
  unsupported,  // the filesystem gives no such lock
};

// Takes the current directory's upgrade lock until the process ends.
Lock lock_directory();

// Takes the upgrade lock of h's file until unlock_files; busy where held.
Lock lock_file(Handle h);

// The byte lock_file locks too: past any user file's, within 32 bits.
constexpr std::uint32_t kLockByte = 0x40000000;

// True when another process holds an upgrade lock here. Takes no lock.
bool upgrade_locked();

// Ends the locks that lock_file took; the process's end ends them too.
void unlock_files();

// True when lock_file's lock of name keeps out fewer runs than it should.
bool lock_reaches_less(const char* name);
// What the plan notes where USERS.ZEM's lock reaches less; "" where never.
extern const char kLockReachesLess[];

// True when name is a plain file, no link, that is read-only to its owner.
bool owner_may_not_write(const char* name);

// True when remove would delete name itself: false if absent, read-only, kept.
bool may_remove(const char* name);

// True when a rename would move name itself: false if absent, kept, followed.
bool may_rename(const char* name);

// True when name is absent or a plain file that open_write would not refuse.
bool may_write(const char* name);

// The space free to the process under dir, and its block; false if untold.
bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block);

// The bytes of disk that the plain file name holds; 0 for any other name.
std::uint64_t allocated(const char* name);

// True when the process may create and remove names in the directory.
bool may_change_directory();

// Deletes name; fails if it is absent, a directory or read-only, for root too.
bool remove(const char* name);

// Renames from to to; fails, changing nothing, if from is absent or to taken.
bool rename_noreplace(const char* from, const char* to);

// Renames from to to over a file to; fails if from is absent, to a directory.
bool rename_replacing(const char* from, const char* to);

// --- Pins: files known by their identity alone -----------------------------

// A pin of h's file, which name leads to now; kNoFile if name leads elsewhere.
Handle pin(Handle h, const char* name);

// True when name leads now to the file pinned as p; false for kNoFile.
bool is_pinned(const char* name, Handle p);

// What remove_unpinned found where it deleted nothing.
struct Kept {
  bool pinned = false;  // name is (or may be) one of the pins, and is kept
  std::string aside;    // the name it stays under where it could not go back
};

// As remove, only while name is none of the n pins; *kept tells why not.
bool remove_unpinned(const char* name, const Handle* pins, int n, Kept* kept);

// The name remove_unpinned first moves name to; 8.3 where short_name.
std::string aside_name(const char* name, bool short_name);

// The directory's names, its access time kept; false, none read, if it can't.
bool names_untouched(std::vector<std::string>* names);

// Whether name is one that aside_name gives USERS.OLD, of any process.
bool is_aside_name(const std::string& name);

// Deletes name as remove does, only while it is the file pinned as p.
bool remove_pinned(const char* name, Handle p);

// As rename_noreplace, only while from is p's file; else changes nothing.
bool rename_pinned(const char* from, const char* to, Handle p);

// As rename_replacing, only while from is p's file; else changes nothing.
bool rename_replacing_pinned(const char* from, const char* to, Handle p);

// Gives the pin back; kNoFile is ignored.
void unpin(Handle p);

// Makes the directory's renames durable (else via's filesystem); false if not.
bool sync_dir(const char* via);

// --- Files -----------------------------------------------------------------

// Opens a plain file to read; fails on any other, a refused link, an output.
Handle open_read(const char* name);

// As open_read, keeping the file's access time where the system lets it.
Handle open_read_untouched(const char* name);

// Opens name empty to write; fails on a link, non-plain, read-only or input.
Handle open_write(const char* name, bool* created,
                  const char* const* others = nullptr);

// Creates name to write; fails, changing nothing, if anything has that name.
Handle create_new(const char* name);

// The permission bits, owner and group of a file.
struct FileMode {
  unsigned bits;  // the permission bits, 0777 at most
  unsigned long uid, gid;
};

// The mode of h's file; false on an error or where the system keeps none.
bool mode_of(Handle h, FileMode* m);

// The mode of the plain file name, no link followed; false for anything else.
bool mode_of_name(const char* name, FileMode* m);

// Gives to's file want's bits and, where it may, group; false if refused.
bool give_mode(Handle to, const FileMode& want);

// give_mode with from's mode (its owner too where root may); false if refused.
bool copy_mode(Handle to, Handle from);

// Reads up to size bytes: the count read, 0 at the end, -1 on an error.
long read(Handle h, void* buf, std::size_t size);

// Writes all size bytes. False on an error or a short write (a full disk).
bool write(Handle h, const void* buf, std::size_t size);

// Moves the file position to offset bytes from the start. False on error.
bool seek(Handle h, std::uint32_t offset);

// Stores the file's current length in *len. False on error.
bool length(Handle h, std::int64_t* len);

// Forces what was written to h onto stable storage. False on error.
bool sync(Handle h);

// Has a writer of h's file wait to be told; false where the system won't.
bool watch(Handle h);

// True while h's watch holds, no writer come; costs no system call.
bool unchanged_since_watch(Handle h);

// Ends the watch of h, if any; closing h ends it too.
void unwatch(Handle h);

// Closes h. False when the system reports an error; h is gone either way.
bool close(Handle h);

// --- Process and console ---------------------------------------------------

// Prepares the process's standard streams and signals, before any open.
void init_process();

// Holds back what would end the process until release_signals.
void hold_signals();
// Lets what hold_signals held back take effect.
void release_signals();

// Makes a write to a closed pipe fail as a write, not end the process.
void report_broken_pipe();

// One key's first code (0-255), no echo nor Enter; -1 where none comes.
int read_key();

// The program's arguments, argv[0] first, as UTF-8, whatever the code page.
std::vector<std::string> arguments(int argc, char** argv);
// The current directory's whole path as UTF-8; "" where the system can't tell.
std::string current_directory();
// Writes UTF-8 text to stdout or stderr; false only where a console refused it.
bool write_text(std::FILE* stream, const char* text, std::size_t size);

// --- Code pages ------------------------------------------------------------

// What code_page gives for a byte that stands for no character.
constexpr char32_t kNoChar = 0xFFFFFFFF;
// Each byte's character in code page number; false where the system has none.
bool code_page(int number, char32_t chars[256]);

// Writes a program's console output to stdout (a view's to its own).
void console(const char* text, std::size_t size);

// Flushes stdout and names its first failed write, but EPIPE, on stderr.
void tell_console_failure();

// --- The view: a run in which nothing changes --------------------------------

// What a name holds after a run in the view.
struct ViewFile {
  const char* name;    // one of the names that begin_view was given
  bool regular;        // a plain file; else bytes is -1
  std::int64_t bytes;  // its length
  const char* was;     // its file's name before; nullptr for one made
};

// Until end_view, the services act on a view of names: nothing changes.
void begin_view(const char* const* names, int answer);

// What a run in the view did, as end_view tells it.
struct ViewEnd {
  std::string console;          // the bytes written to the console
  std::string errors;           // the lines written to standard error
  std::vector<ViewFile> files;  // each of the names present, in order
  bool asked = false;           // read_key was asked for a key
  std::uint64_t needed = 0;     // the most disk its files took at once
};

// Ends the view, telling what the run did in it.
ViewEnd end_view();

// The shell's command that ends a cut swap's last rename, replacing nothing.
extern const char kFinishSwap[];
// The shell's command that renames the first %s to the second, no replacing.
extern const char kRenameCommand[];
// The shell's command that makes the file %s writable.
extern const char kWritableCommand[];
// The shell's commands that put USERS.OLD back, the upgrade kept as USERS.181.
extern const char kWayBack[];

// True when arg asks for help in the system's own way ("/?" on Windows).
bool is_help_switch(const char* arg);

// The local date of today.
Date today();

}  // namespace os
