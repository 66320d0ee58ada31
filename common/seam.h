// The test seam of the platform layer: a hook that can make any call of a
// file service fail with the error it names, one that cuts a system call
// short as a signal would, and a clock to take the place of the system's.
// Seen only by the platform files, the probe builds and the tests.
#pragma once

#include "os.h"

namespace os {

// The services a test can make fail, one per kind of call.
#define ZEM_OS_OPS(X) \
  X(open)             \
  X(read)             \
  X(write)            \
  X(seek)             \
  X(length)           \
  X(sync)             \
  X(close)            \
  X(remove)           \
  X(rename)           \
  X(dirsync)          \
  X(mode)             \
  X(lock)             \
  X(watch)            \
  X(pin)              \
  X(exists)           \
  X(rights)

enum class Op {
#define ZEM_OP_ENUM(name) name,
  ZEM_OS_OPS(ZEM_OP_ENUM)
#undef ZEM_OP_ENUM
};

#define ZEM_OP_ONE(name) +1
constexpr int kOpCount = 0 ZEM_OS_OPS(ZEM_OP_ONE);
#undef ZEM_OP_ONE

// The name of op, as the probe's ZEMTEST_FAULT spells it.
const char* op_name(Op op);

// Called before each file service; returning an error (errno's number:
// ENOSPC, EACCES, EIO...) makes that call fail with it, as the system
// gives it (on Windows its own code), without reaching the system; 0
// lets the call through.
using FaultHook = int (*)(Op op);
// Installs hook (nullptr removes it).
void set_fault_hook(FaultHook hook);

// Called by the system's own services before each system call they make
// for op that a signal can cut short (open, read, write, fsync...);
// returning true makes that one system call fail with EINTR, as if a
// signal had come, so that the service's asking again is seen. Windows
// cuts no call short and never asks.
using InterruptHook = bool (*)(Op op);
void set_interrupt_hook(InterruptHook hook);
// Whether the hook cuts this system call of op short.
bool interrupted(Op op);

// Makes rename_noreplace take, on or off, the way it has for filesystems
// whose rename cannot refuse to replace (a hard link, then the old name
// removed), which the test machine's own filesystem never asks for.
void force_rename_fallback(bool on);
bool rename_fallback_forced();

// Makes lock_directory and lock_file say held without taking a lock (on
// or off): a run that shares no lock with another, as one on a second
// machine whose locks the file server does not pass on.
void pretend_locks(bool on);

// Makes a run read fs.protected_hardlinks as value (0, 1, or -1 for a
// setting that cannot be read) in place of the system's; kSystemSetting
// gives the system's back.
constexpr int kSystemSetting = -2;
void set_protected_hardlinks(int value);
int protected_hardlinks_override();

// Supplies the date in place of the system clock (nullptr restores it).
using ClockHook = Date (*)();
void set_clock_hook(ClockHook hook);

}  // namespace os
