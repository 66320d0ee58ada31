// The platform layer's stateful services as one table of functions: the
// system's (os_system.cpp, over os_sys.h), the view's (os_view.cpp), and
// the seam's wrapper around either (os.cpp), which plants the tests'
// faults. os.cpp's public functions call through the current table only.
// Seen only by the platform files and the tests.
//
// A member that can fail takes a Failure* last: filled when it fails,
// with the system's error or the run's own refusal, so that the reason
// travels back with the call and no later call can overwrite it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

namespace os {

// Each member as X(result, name, parameters); each is the os.h service of
// its name, with why where it fails, unless said here.
#define ZEM_BACKEND(X)                                                        \
  X(RunAs, run_as, ())                                                        \
  X(bool, act_as, (const RunAs& who, Failure* why))                           \
  X(bool, refusals_unforeseen, ())                                            \
  X(bool, exists, (const char* name))                                         \
  X(bool, same_file, (const char* a, const char* b))                          \
  X(bool, is_file, (Handle h, const char* name))                              \
  X(Lock, lock_directory, ())                                                 \
  X(Lock, lock_file, (Handle h))                                              \
  X(bool, upgrade_locked, ())                                                 \
  X(void, unlock_files, ())                                                   \
  X(bool, lock_reaches_less, (const char* name))                              \
  X(bool, owner_may_not_write, (const char* name))                            \
  X(bool, may_remove, (const char* name))                                     \
  X(bool, may_rename, (const char* name))                                     \
  X(bool, may_write, (const char* name, Failure* why))                        \
  X(bool, free_space,                                                         \
    (const char* dir, std::uint64_t* bytes, std::uint64_t* block))            \
  X(std::uint64_t, allocated, (const char* name))                             \
  X(bool, may_change_directory, ())                                           \
  X(bool, remove, (const char* name, Failure* why))                           \
  X(bool, rename_noreplace, (const char* from, const char* to, Failure* why)) \
  X(bool, rename_replacing, (const char* from, const char* to, Failure* why)) \
  X(Handle, pin, (Handle h, const char* name))                                \
  X(bool, is_pinned, (const char* name, Handle p))                            \
  /* remove_unpinned (keep) or remove_pinned (n is 1) */                      \
  X(bool, remove_checked,                                                     \
    (const char* name, const Handle* pins, int n, bool keep, Kept* kept,      \
     Failure* why))                                                           \
  /* rename_replacing_pinned (replace) or rename_pinned */                    \
  X(bool, rename_pinned,                                                      \
    (const char* from, const char* to, Handle p, bool replace, Failure* why)) \
  X(void, unpin, (Handle p))                                                  \
  X(bool, names_untouched, (std::vector<std::string> * names))                \
  X(bool, sync_dir, (const char* via, Failure* why))                          \
  X(Handle, open_read, (const char* name, Failure* why))                      \
  X(Handle, open_read_untouched, (const char* name, Failure* why))            \
  X(Handle, open_write,                                                       \
    (const char* name, bool* created, const char* const* others,              \
     Failure* why))                                                           \
  X(Handle, create_new, (const char* name, Failure* why))                     \
  X(bool, mode_of, (Handle h, FileMode * m))                                  \
  X(bool, mode_of_name, (const char* name, FileMode* m))                      \
  X(bool, give_mode, (Handle to, const FileMode& want, Failure* why))         \
  X(bool, copy_mode, (Handle to, Handle from, Failure * why))                 \
  X(long, read, (Handle h, void* buf, std::size_t size, Failure* why))        \
  X(bool, write, (Handle h, const void* buf, std::size_t size, Failure* why)) \
  X(bool, seek, (Handle h, std::uint32_t offset, Failure * why))              \
  X(bool, length, (Handle h, std::int64_t * len, Failure * why))              \
  X(bool, sync, (Handle h, Failure * why))                                    \
  X(bool, watch, (Handle h))                                                  \
  X(bool, unchanged_since_watch, (Handle h))                                  \
  X(void, unwatch, (Handle h))                                                \
  X(bool, close, (Handle h, Failure * why))                                   \
  X(void, hold_signals, ())                                                   \
  X(void, release_signals, ())                                                \
  X(int, read_key, ())                                                        \
  X(void, console, (const char* text, std::size_t size))                      \
  X(void, tell, (const char* name, const std::string& why))                   \
  X(void, tell_console_failure, ())                                           \
  X(std::string, current_directory, ())                                       \
  X(Date, today, ())

struct Backend {
#define ZEM_BACKEND_MEMBER(result, name, parameters) result(*name) parameters;
  ZEM_BACKEND(ZEM_BACKEND_MEMBER)
#undef ZEM_BACKEND_MEMBER
};

// The system's services, as they act on the directory.
const Backend& system_backend();

// The view's (begin_view): its changes land in memory. run_as, act_as
// and the signals are the system's, for a plan really takes the account's
// rights.
const Backend& view_backend();

// The seam's wrapper around under: each call asks the fault hook first
// (seam.h) and fails with the error it names, else calls under's member.
// One wrapper stands at a time; a new call replaces the last one's under.
const Backend& with_faults(const Backend& under);

}  // namespace os
