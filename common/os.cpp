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

const char* op_name(Op op) {
#define ZEM_OP_NAME(name) #name,
  static const char* const names[kOpCount] = {ZEM_OS_OPS(ZEM_OP_NAME)};
#undef ZEM_OP_NAME
  return names[static_cast<int>(op)];
}

void set_fault_hook(FaultHook hook) { fault_hook = hook; }
void set_clock_hook(ClockHook hook) { clock_hook = hook; }
void force_rename_fallback(bool on) { rename_fallback = on; }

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
  return fault(Op::lock) ? Lock::unreadable : sys::lock_directory();
}

Lock lock_file(Handle h) {
  return fault(Op::lock) ? Lock::unsupported : sys::lock_file(h);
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

Handle open_read(const char* name) {
  return fault(Op::open) ? kNoFile : sys::open_read(name);
}

Handle open_read_untouched(const char* name) {
  return fault(Op::open) ? kNoFile : sys::open_read_untouched(name);
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  return fault(Op::open) ? kNoFile : sys::open_write(name, created, others);
}

bool copy_mode(Handle to, Handle from) {
  return !fault(Op::mode) && sys::copy_mode(to, from);
}

bool copy_mode_of(Handle to, const char* name) {
  return !fault(Op::mode) && sys::copy_mode_of(to, name);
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
  bool failed = fault(Op::close);
  return sys::close(h) && !failed;
}

Date today() { return clock_hook != nullptr ? clock_hook() : sys::today(); }

}  // namespace os
