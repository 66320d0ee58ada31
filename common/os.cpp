// The platform layer's services as the programs call them: the seam, the
// same on every system, in front of each system's own (os_sys.h).
#include "os.h"

#include <cerrno>

#include "os_sys.h"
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

// A call made to fail fails as the disk would, with an I/O error.
static bool fault(Op op) {
  if (fault_hook == nullptr || !fault_hook(op))
    return false;
  errno = EIO;
  return true;
}

// A lock that fails through the seam is one the system cannot give, as in a
// directory the run may not read: the other lock must then hold alone.
Lock lock_directory() {
  if (no_locks)
    return Lock::held;
  return fault(Op::lock) ? Lock::unreadable : sys::lock_directory();
}

Lock lock_file(Handle h) {
  if (no_locks)
    return Lock::held;
  return fault(Op::lock) ? Lock::unsupported : sys::lock_file(h);
}

void unlock_files() { sys::unlock_files(); }

// A pin that fails through the seam is a name that no longer leads to the
// file: every step that asks for it is then refused.
Handle pin(Handle h, const char* name) {
  return fault(Op::pin) ? kNoFile : sys::pin(h, name);
}

bool is_pinned(const char* name, Handle p) {
  return p != kNoFile && sys::is_pinned(name, p);
}

bool remove_unpinned(const char* name, const Handle* pins, int n) {
  return !fault(Op::remove) && sys::remove_checked(name, pins, n, true);
}

bool remove_pinned(const char* name, Handle p) {
  return p != kNoFile && !fault(Op::remove) &&
         sys::remove_checked(name, &p, 1, false);
}

bool rename_pinned(const char* from, const char* to, Handle p) {
  return p != kNoFile && !fault(Op::rename) &&
         sys::rename_pinned(from, to, p, false, !rename_fallback);
}

bool rename_replacing_pinned(const char* from, const char* to, Handle p) {
  return p != kNoFile && !fault(Op::rename) &&
         sys::rename_pinned(from, to, p, true, true);
}

void unpin(Handle p) {
  if (p != kNoFile)
    sys::unpin(p);
}

bool remove(const char* name) {
  return !fault(Op::remove) && sys::remove(name);
}

bool rename_noreplace(const char* from, const char* to) {
  return !fault(Op::rename) &&
         sys::rename_noreplace(from, to, !rename_fallback);
}

bool rename_replacing(const char* from, const char* to) {
  return !fault(Op::rename) && sys::rename_replacing(from, to);
}

bool sync_dir(const char* via) {
  return !fault(Op::dirsync) && sys::sync_dir(via);
}

// The outputs this process has open, so that no input it opens is one of
// them, whatever link led there: a run that read its own output would
// copy it into itself until the disk is full.
constexpr int kMostOutputs = 8;
static Handle outputs[kMostOutputs] = {kNoFile, kNoFile, kNoFile, kNoFile,
                                       kNoFile, kNoFile, kNoFile, kNoFile};

static Handle as_output(Handle h) {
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

static Handle as_input(Handle h) {
  if (h == kNoFile)
    return h;
  for (Handle o : outputs)
    if (o != kNoFile && sys::same_open_file(h, o)) {
      (void)sys::close(h);
      return kNoFile;
    }
  return h;
}

Handle open_read(const char* name) {
  return fault(Op::open) ? kNoFile : as_input(sys::open_read(name));
}

Handle open_read_untouched(const char* name) {
  return fault(Op::open) ? kNoFile : as_input(sys::open_read_untouched(name));
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  return fault(Op::open) ? kNoFile
                         : as_output(sys::open_write(name, created, others));
}

Handle create_new(const char* name) {
  return fault(Op::open) ? kNoFile : as_output(sys::create_new(name));
}

bool copy_mode(Handle to, Handle from) {
  return !fault(Op::mode) && sys::copy_mode(to, from);
}

bool give_mode(Handle to, const FileMode& want) {
  return !fault(Op::mode) && sys::give_mode(to, want);
}

long read(Handle h, void* buf, std::size_t size) {
  return fault(Op::read) ? -1 : sys::read(h, buf, size);
}

bool write(Handle h, const void* buf, std::size_t size) {
  return !fault(Op::write) && sys::write(h, buf, size);
}

bool seek(Handle h, std::uint32_t offset) {
  return !fault(Op::seek) && sys::seek(h, offset);
}

bool length(Handle h, std::int64_t* len) {
  return !fault(Op::length) && sys::length(h, len);
}

bool sync(Handle h) { return !fault(Op::sync) && sys::sync(h); }

// A watch that fails through the seam is one the system refused: every
// length is then asked for.
bool watch(Handle h) { return !fault(Op::watch) && sys::watch(h); }

bool unchanged_since_watch(Handle h) { return sys::unchanged_since_watch(h); }

void unwatch(Handle h) { sys::unwatch(h); }

// A close that fails still gives the handle back to the system.
bool close(Handle h) {
  sys::unwatch(h);
  for (Handle& o : outputs)
    if (o == h)
      o = kNoFile;
  bool failed = fault(Op::close);
  return sys::close(h) && !failed;
}

Date today() { return clock_hook != nullptr ? clock_hook() : sys::today(); }

}  // namespace os
