// The system's table of services (os_backend.h): each system's own
// functions (os_sys.h), with the reason of a failure taken the moment the
// call returns, and the rules the run keeps on every system (no input is
// one of its outputs; the console's first failure told once).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "os_backend.h"
#include "os_sys.h"
#include "seam.h"

namespace os {

// The refusal of the run's own that the call under way has made, if any.
static Failure refusal;

void sys::refuse(const char* why) { refusal = Failure{0, 0, why}; }

void sys::refuse_as(int error) { refusal = sys::failure_of(error); }

void sys::refuse_with(const Failure& f) { refusal = f; }

Failure sys::take_refusal() {
  const Failure why = refusal;
  refusal = Failure{};
  return why;
}

bool sys::caught(bool ok, Failure* why) {
  const Failure own = sys::take_refusal();
  if (!ok)
    *why = own.own != nullptr || own.error != 0 || own.system != 0
               ? own
               : sys::failure();
  return ok;
}

namespace {

Handle caught(Handle h, Failure* why) {
  (void)sys::caught(h != kNoFile, why);
  return h;
}

// The outputs this process has open, so that no input it opens is one of
// them, whatever link led there: a run that read its own output would
// copy it into itself until the disk is full.
constexpr int kMostOutputs = 8;
Handle outputs[kMostOutputs] = {kNoFile, kNoFile, kNoFile, kNoFile,
                                kNoFile, kNoFile, kNoFile, kNoFile};

Handle as_output(Handle h) {
  if (h == kNoFile)
    return h;
  for (Handle& o : outputs)
    if (o == kNoFile) {
      o = h;
      return h;
    }
  (void)sys::close(h);  // more outputs than a run ever has at once
  return kNoFile;
}

Handle as_input(Handle h, Failure* why) {
  if (h == kNoFile)
    return h;
  for (Handle o : outputs)
    if (o != kNoFile && sys::same_open_file(h, o)) {
      (void)sys::close(h);
      *why = Failure{0, 0, msg::kWhyOutput};
      return kNoFile;
    }
  return h;
}

// A look that tells no reason leaves none behind for the next call to
// take as its own.
bool s_may_remove(const char* name) {
  const bool may = sys::may_remove(name);
  (void)sys::take_refusal();
  return may;
}

bool s_may_rename(const char* name) {
  const bool may = sys::may_rename(name);
  (void)sys::take_refusal();
  return may;
}

bool s_may_write(const char* name, Failure* why) {
  return sys::caught(sys::may_write(name), why);
}

bool s_remove(const char* name, Failure* why) {
  return sys::caught(sys::remove(name), why);
}

bool s_rename_noreplace(const char* from, const char* to, Failure* why) {
  return sys::caught(sys::rename_noreplace(from, to, !rename_fallback_forced()),
                     why);
}

bool s_rename_replacing(const char* from, const char* to, Failure* why) {
  return sys::caught(sys::rename_replacing(from, to), why);
}

bool s_remove_checked(const char* name, const Handle* pins, int n, bool keep,
                      Kept* kept, Failure* why) {
  return sys::caught(sys::remove_checked(name, pins, n, keep, kept), why);
}

bool s_rename_pinned(const char* from, const char* to, Handle p, bool replace,
                     Failure* why) {
  return sys::caught(sys::rename_pinned(from, to, p, replace,
                                        replace || !rename_fallback_forced()),
                     why);
}

bool s_sync_dir(const char* via, Failure* why) {
  return sys::caught(sys::sync_dir(via), why);
}

// open_read fails without waiting when name is absent, unreadable, a directory,
// a FIFO, a device or a socket, a file of a filesystem that holds no data
// (proc, sysfs, devtmpfs and their kin), or, where act_as refuses linked
// inputs, a symbolic link or a file with a second hard link; and when it is one
// of this process's outputs (open_write, create_new): no run reads what it
// writes.
Handle s_open_read(const char* name, Failure* why) {
  return as_input(caught(sys::open_read(name), why), why);
}

Handle s_open_read_untouched(const char* name, Failure* why) {
  return as_input(caught(sys::open_read_untouched(name), why), why);
}

// open_write makes a new file, mode 0600 until copy_mode gives it its own, and
// tells in *created whether it made it. A file already there is removed first,
// and the new one created where nothing else can have taken the name; only
// where the directory forbids the removal is the file opened in place and cut
// to zero length, and only a file of the process's own account. It fails,
// without waiting and leaving what is there untouched, on anything but a
// regular file, a symbolic link (dangling or not), a file with more than one
// hard link, a read-only file (owner-write bit clear) whoever runs the program,
// a file that any name of others (a list ended by nullptr, or nullptr) leads to
// by any link, and a name that reappears between the removal and the creation.
Handle s_open_write(const char* name, bool* created, const char* const* others,
                    Failure* why) {
  return as_output(caught(sys::open_write(name, created, others), why));
}

// create_new makes the file as open_write does, and refuses any name taken: a
// file, a directory, a link (dangling or not).
Handle s_create_new(const char* name, Failure* why) {
  return as_output(caught(sys::create_new(name), why));
}

bool s_give_mode(Handle to, const FileMode& want, Failure* why) {
  return sys::caught(sys::give_mode(to, want), why);
}

bool s_copy_mode(Handle to, Handle from, Failure* why) {
  return sys::caught(sys::copy_mode(to, from), why);
}

long s_read(Handle h, void* buf, std::size_t size, Failure* why) {
  const long n = sys::read(h, buf, size);
  (void)sys::caught(n >= 0, why);
  return n;
}

bool s_write(Handle h, const void* buf, std::size_t size, Failure* why) {
  return sys::caught(sys::write(h, buf, size), why);
}

bool s_seek(Handle h, std::uint32_t offset, Failure* why) {
  return sys::caught(sys::seek(h, offset), why);
}

bool s_length(Handle h, std::int64_t* len, Failure* why) {
  return sys::caught(sys::length(h, len), why);
}

bool s_sync(Handle h, Failure* why) { return sys::caught(sys::sync(h), why); }

bool s_close(Handle h, Failure* why) {
  sys::unwatch(h);
  for (Handle& o : outputs)
    if (o == h)
      o = kNoFile;
  return sys::caught(sys::close(h), why);
}

// The first failure of the console, and whether it has been told.
int console_error = 0;
bool console_told = false;

void note_console_failure(int e) {
  if (console_error == 0)
    console_error = e != 0 ? e : EIO;
}

// A failed write is left in stdout's error flag, its reason kept for
// tell_console_failure.
void s_console(const char* text, std::size_t size) {
  if (std::fwrite(text, 1, size, stdout) != size)
    note_console_failure(errno);
}

// One line, after standard output is flushed, so that 2>&1 keeps the order; a
// view's go to ViewEnd::errors.
void s_tell(const char* name, const std::string& why) {
  (void)std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", name, why.c_str());
  (void)std::fflush(stderr);
}

// Once: "standard output: <the system's reason>"; init_process has it called as
// the process ends, and it changes no status.
void s_tell_console_failure() {
  if (console_told)
    return;
  if (std::fflush(stdout) != 0)
    note_console_failure(errno);
  if (console_error == 0 || console_error == EPIPE)
    return;
  console_told = true;
  std::fprintf(stderr, msg::kConsoleFailed, std::strerror(console_error));
  (void)std::fflush(stderr);
}

// The services the system gives as they are.
constexpr auto s_run_as = sys::run_as;
constexpr auto s_act_as = sys::act_as;
constexpr auto s_refusals_unforeseen = sys::refusals_unforeseen;
constexpr auto s_exists = sys::exists;
constexpr auto s_same_file = sys::same_file;
constexpr auto s_is_file = sys::is_file;
constexpr auto s_lock_directory = sys::lock_directory;
constexpr auto s_lock_file = sys::lock_file;
constexpr auto s_upgrade_locked = sys::upgrade_locked;
constexpr auto s_unlock_files = sys::unlock_files;
constexpr auto s_lock_reaches_less = sys::lock_reaches_less;
constexpr auto s_owner_may_not_write = sys::owner_may_not_write;
constexpr auto s_free_space = sys::free_space;
constexpr auto s_allocated = sys::allocated;
constexpr auto s_may_change_directory = sys::may_change_directory;
constexpr auto s_pin = sys::pin;
constexpr auto s_is_pinned = sys::is_pinned;
constexpr auto s_unpin = sys::unpin;
constexpr auto s_names_untouched = sys::names_untouched;
constexpr auto s_mode_of = sys::mode_of;
constexpr auto s_mode_of_name = sys::mode_of_name;
constexpr auto s_watch = sys::watch;
constexpr auto s_unchanged_since_watch = sys::unchanged_since_watch;
constexpr auto s_unwatch = sys::unwatch;
constexpr auto s_hold_signals = sys::hold_signals;
constexpr auto s_release_signals = sys::release_signals;
constexpr auto s_read_key = sys::read_key;
constexpr auto s_current_directory = sys::current_directory;
constexpr auto s_today = sys::today;

#define ZEM_SYSTEM_MEMBER(result, name, parameters) s_##name,
constexpr Backend kSystem = {ZEM_BACKEND(ZEM_SYSTEM_MEMBER)};
#undef ZEM_SYSTEM_MEMBER

}  // namespace

const Backend& system_backend() { return kSystem; }

}  // namespace os
