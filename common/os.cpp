// The platform layer's services as the programs call them: the seam, the
// same on every system, in front of each system's own (os_sys.h).
#include "os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "os_sys.h"
#include "os_view.h"
#include "seam.h"

namespace os {

static FaultHook fault_hook = nullptr;
static ClockHook clock_hook = nullptr;
static bool rename_fallback = false;
static bool no_locks = false;
static int hardlinks_setting = kSystemSetting;

const char* op_name(Op op) {
#define ZEM_OP_NAME(name) #name,
  static const char* const names[kOpCount] = {ZEM_OS_OPS(ZEM_OP_NAME)};
#undef ZEM_OP_NAME
  return names[static_cast<int>(op)];
}

void set_fault_hook(FaultHook hook) { fault_hook = hook; }
void set_clock_hook(ClockHook hook) { clock_hook = hook; }
void force_rename_fallback(bool on) { rename_fallback = on; }
void pretend_locks(bool on) { no_locks = on; }
void set_protected_hardlinks(int value) { hardlinks_setting = value; }
int protected_hardlinks_override() { return hardlinks_setting; }

// Why the last call failed, and the refusal of the run's own that the
// call under way has made, if any.
static Failure failed_last;
static Failure refusal;

void sys::refuse(const char* why) { refusal = Failure{0, 0, why}; }

void sys::refuse_as(int error) { refusal = sys::failure_of(error); }

void sys::refuse_with(const Failure& f) { refusal = f; }

Failure sys::take_refusal() {
  const Failure why = refusal;
  refusal = Failure{};
  return why;
}

Failure last_failure() { return failed_last; }

bool is_absence(const Failure& f) {
  return f.own == nullptr &&
         (f.system != 0 ? sys::is_absence(f.system)
                        : f.error == ENOENT || f.error == ENOTDIR);
}

std::string reason(const Failure& f) {
  if (f.own != nullptr)
    return f.own;
  if (f.system != 0)
    return sys::system_words(f.system);
  return std::strerror(f.error != 0 ? f.error : EIO);
}

// ok as it is; where false, why the call failed is kept, taken the moment
// it failed.
static bool noted(bool ok) {
  const Failure own = sys::take_refusal();
  if (!ok)
    failed_last = own.own != nullptr || own.error != 0 || own.system != 0
                      ? own
                      : sys::failure();
  return ok;
}

static Handle noted(Handle h) {
  (void)noted(h != kNoFile);
  return h;
}

// A call made to fail fails as the disk would, with an I/O error.
static bool fault(Op op) {
  if (fault_hook == nullptr || !fault_hook(op))
    return false;
  errno = EIO;
  (void)sys::take_refusal();
  failed_last = Failure{EIO, 0, nullptr};
  return true;
}

// In a view, the services act on it (os_view.h) in place of the system.
static bool viewing() { return view::active(); }

// A test that fails through the seam failed for a reason other than "no
// such file": the name counts as there.
bool exists(const char* name) {
  if (fault(Op::exists))
    return true;
  return viewing() ? view::exists(name) : sys::exists(name);
}

bool same_file(const char* a, const char* b) {
  return viewing() ? view::same_file(a, b) : sys::same_file(a, b);
}

bool is_file(Handle h, const char* name) {
  return viewing() ? view::is_file(h, name) : sys::is_file(h, name);
}

bool may_remove(const char* name) {
  return viewing() ? view::may_remove(name) : sys::may_remove(name);
}

bool may_rename(const char* name) {
  return viewing() ? view::may_rename(name) : sys::may_rename(name);
}

bool may_write(const char* name) {
  return noted(viewing() ? view::may_write(name) : sys::may_write(name));
}

bool mode_of(Handle h, FileMode* m) {
  return viewing() ? view::mode_of(h, m) : sys::mode_of(h, m);
}

bool mode_of_name(const char* name, FileMode* m) {
  return viewing() ? view::mode_of_name(name, m) : sys::mode_of_name(name, m);
}

int read_key() { return viewing() ? view::read_key() : sys::read_key(); }

// The first failure of the console, and whether it has been told.
static int console_error = 0;
static bool console_told = false;

static void note_console_failure(int e) {
  if (console_error == 0)
    console_error = e != 0 ? e : EIO;
}

void console(const char* text, std::size_t size) {
  if (viewing())
    view::console(text, size);
  else if (std::fwrite(text, 1, size, stdout) != size)
    note_console_failure(errno);
}

void tell(const char* name, const std::string& why) {
  if (viewing()) {
    view::error(name, why);
    return;
  }
  (void)std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", name, why.c_str());
  (void)std::fflush(stderr);
}

void tell_console_failure() {
  if (viewing() || console_told)
    return;
  if (std::fflush(stdout) != 0)
    note_console_failure(errno);
  if (console_error == 0 || console_error == EPIPE)
    return;
  console_told = true;
  std::fprintf(stderr, msg::kConsoleFailed, std::strerror(console_error));
  (void)std::fflush(stderr);
}

// A lock that fails through the seam is one the system cannot give, as in a
// directory the run may not read: the other lock must then hold alone.
Lock lock_directory() {
  if (no_locks)
    return Lock::held;
  if (fault(Op::lock))
    return Lock::unreadable;
  return viewing() ? view::lock() : sys::lock_directory();
}

Lock lock_file(Handle h) {
  if (no_locks)
    return Lock::held;
  if (fault(Op::lock))
    return Lock::unsupported;
  return viewing() ? view::lock() : sys::lock_file(h);
}

void unlock_files() {
  if (!viewing())
    sys::unlock_files();
}

// A pin that fails through the seam is a name that no longer leads to the
// file: every step that asks for it is then refused.
Handle pin(Handle h, const char* name) {
  if (fault(Op::pin))
    return kNoFile;
  return viewing() ? view::pin(h, name) : sys::pin(h, name);
}

bool is_pinned(const char* name, Handle p) {
  return p != kNoFile &&
         (viewing() ? view::is_pinned(name, p) : sys::is_pinned(name, p));
}

static bool remove_checked(const char* name, const Handle* pins, int n,
                           bool keep, Kept* kept) {
  if (fault(Op::remove))
    return false;
  if (!viewing())
    return noted(sys::remove_checked(name, pins, n, keep, kept));
  if (noted(view::remove_checked(name, pins, n, keep)))
    return true;
  for (int i = 0; kept != nullptr && i < n; i++)
    kept->pinned = kept->pinned || is_pinned(name, pins[i]);
  return false;
}

bool remove_unpinned(const char* name, const Handle* pins, int n, Kept* kept) {
  *kept = Kept{};
  return remove_checked(name, pins, n, true, kept);
}

// "USERS.OLD.<digits>.del", or "ZEM<five hex digits>.DEL", in any letters
// where the system matches names so.
bool is_aside_name(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  const std::string old = std::string(names::kUsersOld) + ".";
  const auto all = [&](std::size_t from, std::size_t to, const char* of) {
    if (from >= to)
      return false;
    for (std::size_t i = from; i < to; i++)
      if (std::strchr(of, n[i]) == nullptr)
        return false;
    return true;
  };
  if (n.size() > old.size() + 4 && n.compare(0, old.size(), old) == 0 &&
      n.compare(n.size() - 4, 4, ".DEL") == 0)
    return all(old.size(), n.size() - 4, "0123456789");
  return n.size() == 12 && n.compare(0, 3, "ZEM") == 0 &&
         n.compare(8, 4, ".DEL") == 0 && all(3, 8, "0123456789ABCDEF");
}

std::string aside_name(const char* name, bool short_name) {
  const unsigned long pid = sys::process_id();
  char aside[64];
  if (short_name)
    std::snprintf(aside, sizeof aside, "ZEM%05lX.DEL", pid & 0xFFFFFUL);
  else
    std::snprintf(aside, sizeof aside, "%s.%lu.del", name, pid);
  return aside;
}

bool remove_pinned(const char* name, Handle p) {
  return p != kNoFile && remove_checked(name, &p, 1, false, nullptr);
}

static bool rename_if_pinned(const char* from, const char* to, Handle p,
                             bool replace) {
  return p != kNoFile && !fault(Op::rename) &&
         noted(viewing() ? view::rename_pinned(from, to, p, replace)
                         : sys::rename_pinned(from, to, p, replace,
                                              replace || !rename_fallback));
}

bool rename_pinned(const char* from, const char* to, Handle p) {
  return rename_if_pinned(from, to, p, false);
}

bool rename_replacing_pinned(const char* from, const char* to, Handle p) {
  return rename_if_pinned(from, to, p, true);
}

void unpin(Handle p) {
  if (p == kNoFile)
    return;
  if (viewing())
    view::unpin(p);
  else
    sys::unpin(p);
}

bool remove(const char* name) {
  return !fault(Op::remove) &&
         noted(viewing() ? view::remove(name) : sys::remove(name));
}

bool rename_noreplace(const char* from, const char* to) {
  return !fault(Op::rename) &&
         noted(viewing() ? view::rename(from, to, false)
                         : sys::rename_noreplace(from, to, !rename_fallback));
}

bool rename_replacing(const char* from, const char* to) {
  return !fault(Op::rename) &&
         noted(viewing() ? view::rename(from, to, true)
                         : sys::rename_replacing(from, to));
}

bool sync_dir(const char* via) {
  return !fault(Op::dirsync) && noted(viewing() || sys::sync_dir(via));
}

// The outputs this process has open, so that no input it opens is one of
// them, whatever link led there: a run that read its own output would
// copy it into itself until the disk is full.
constexpr int kMostOutputs = 8;
static Handle outputs[kMostOutputs] = {kNoFile, kNoFile, kNoFile, kNoFile,
                                       kNoFile, kNoFile, kNoFile, kNoFile};

static Handle as_output(Handle h) {
  if (h == kNoFile || viewing())
    return h;
  for (Handle& o : outputs)
    if (o == kNoFile) {
      o = h;
      return h;
    }
  (void)sys::close(h);  // more outputs than a run ever has at once
  return kNoFile;
}

static Handle as_input(Handle h) {
  if (h == kNoFile || viewing())
    return h;
  for (Handle o : outputs)
    if (o != kNoFile && sys::same_open_file(h, o)) {
      (void)sys::close(h);
      failed_last = Failure{0, 0, msg::kWhyOutput};
      return kNoFile;
    }
  return h;
}

Handle open_read(const char* name) {
  if (fault(Op::open))
    return kNoFile;
  return as_input(
      noted(viewing() ? view::open_read(name) : sys::open_read(name)));
}

Handle open_read_untouched(const char* name) {
  if (fault(Op::open))
    return kNoFile;
  return as_input(noted(viewing() ? view::open_read(name)
                                  : sys::open_read_untouched(name)));
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  if (fault(Op::open))
    return kNoFile;
  return as_output(noted(viewing() ? view::open_write(name, created, others)
                                   : sys::open_write(name, created, others)));
}

Handle create_new(const char* name) {
  if (fault(Op::open))
    return kNoFile;
  return as_output(
      noted(viewing() ? view::create_new(name) : sys::create_new(name)));
}

// In a view, an output takes the mode it is given: only the account's own
// file is made.
bool copy_mode(Handle to, Handle from) {
  return !fault(Op::mode) && noted(viewing() || sys::copy_mode(to, from));
}

bool give_mode(Handle to, const FileMode& want) {
  return !fault(Op::mode) && noted(viewing() || sys::give_mode(to, want));
}

long read(Handle h, void* buf, std::size_t size) {
  if (fault(Op::read))
    return -1;
  const long n = viewing() ? view::read(h, buf, size) : sys::read(h, buf, size);
  (void)noted(n >= 0);
  return n;
}

bool write(Handle h, const void* buf, std::size_t size) {
  return !fault(Op::write) && noted(viewing() ? view::write(h, buf, size)
                                              : sys::write(h, buf, size));
}

bool seek(Handle h, std::uint32_t offset) {
  return !fault(Op::seek) &&
         noted(viewing() ? view::seek(h, offset) : sys::seek(h, offset));
}

bool length(Handle h, std::int64_t* len) {
  return !fault(Op::length) &&
         noted(viewing() ? view::length(h, len) : sys::length(h, len));
}

bool sync(Handle h) {
  return !fault(Op::sync) && noted(viewing() || sys::sync(h));
}

// A watch that fails through the seam is one the system refused: every
// length is then asked for. A view takes no lease, but it foretells the
// run on the files as they are when the plan looks: a length it takes
// holds for the whole run, as under a lease no writer breaks.
bool watch(Handle h) {
  return !fault(Op::watch) && (viewing() || sys::watch(h));
}

bool unchanged_since_watch(Handle h) {
  return viewing() || sys::unchanged_since_watch(h);
}

void unwatch(Handle h) {
  if (!viewing())
    sys::unwatch(h);
}

// A close that fails still gives the handle back to the system.
bool close(Handle h) {
  bool failed = fault(Op::close);
  if (viewing())
    return noted(view::close(h)) && !failed;
  sys::unwatch(h);
  for (Handle& o : outputs)
    if (o == h)
      o = kNoFile;
  return noted(sys::close(h)) && !failed;
}

Date today() { return clock_hook != nullptr ? clock_hook() : sys::today(); }

}  // namespace os
