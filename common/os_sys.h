// The services as each system provides them (os_posix_*.cpp, os_win_*.cpp),
// each the os.h service of its name unless said here. os_system.cpp
// makes the system's table (os_backend.h) of them, and the view reads the
// directory through them; nothing else calls them. A service that fails
// leaves its reason in errno (or the system's own code) or marks it with
// refuse, for the table to take at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

namespace os::sys {

// Why the call just made failed, as the system tells it: errno, or on
// Windows the system's own code.
Failure failure();
// The system's own words for its code (Windows); never asked elsewhere.
std::string system_words(unsigned long code);
// Whether the system's own code means "no such file" (Windows).
bool is_absence(unsigned long code);
// Marks the call under way as refused for the run's own reason why (a
// text of names.h), where the system saw no error (os.cpp).
void refuse(const char* why);
// The same for the system's own failure that the errno error stands for
// (the view's, which knows what the system would say).
void refuse_as(int error);
// The same for a failure kept from before.
void refuse_with(const Failure& f);
// That failure in the system's own terms: on Windows its code for it.
Failure failure_of(int error);
// The refusal marked since it was last taken, or none; clears it.
Failure take_refusal();
// ok; where false, why the call just made failed (its refusal, else the
// system's error) is stored in *why. Takes the refusal either way.
bool caught(bool ok, Failure* why);

RunAs run_as();
bool act_as(const RunAs& who, Failure* why);
bool refusals_unforeseen();
bool upgrade_locked();
bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block);
std::uint64_t allocated(const char* name);
bool may_change_directory();
bool lock_reaches_less(const char* name);
bool owner_may_not_write(const char* name);
bool names_untouched(std::vector<std::string>* names);
std::string current_directory();
void hold_signals();
void release_signals();
bool exists(const char* name);
bool same_file(const char* a, const char* b);
bool is_file(Handle h, const char* name);
bool may_remove(const char* name);
bool may_rename(const char* name);
// The kernel's rules at the call, one predicate each, for the account
// this process acts as; each changes nothing (os_posix_rights.cpp).
// The directory is sticky, and neither name nor the directory belongs to
// the account: the system refuses to remove name, rename it or replace it.
bool kept_by_sticky(const char* name);
// name is immutable or append-only: the system refuses to remove it,
// rename it, replace it or open it to be cut, with EPERM.
bool kept_by_flags(const char* name);
// An open that may create name, of a file there already, is refused with
// EACCES (fs.protected_regular).
bool refused_by_protected_regular(const char* name);
// A hard link of name is refused with EPERM (fs.protected_hardlinks).
bool refused_by_protected_hardlinks(const char* name);
// Following the symbolic link name is refused with EACCES
// (fs.protected_symlinks).
bool refused_by_protected_symlinks(const char* name);
bool may_write(const char* name);
// The name that name, a link, leads to, as the system follows it: the
// target of a symbolic link, or, where the system shows a link as the
// file it leads to (Wine, a link of its host's), the name in this
// directory of that file; "" for a name that is no link, or a link the
// system cannot read.
std::string link_target(const char* name);
bool mode_of(Handle h, FileMode* m);
bool mode_of_name(const char* name, FileMode* m);
int read_key();
Lock lock_directory();
bool remove(const char* name);
// native: the system's own rename that refuses to replace may be tried.
bool rename_noreplace(const char* from, const char* to, bool native);
bool rename_replacing(const char* from, const char* to);
bool sync_dir(const char* via);
Handle open_read(const char* name);
Handle open_read_untouched(const char* name);
Handle open_write(const char* name, bool* created, const char* const* others);
// Whether open_write cuts a file there already, that it may write, in
// place rather than putting a new file of the run's own under its name,
// where removed tells whether the directory let the old one be removed.
bool writes_in_place(bool removed);
Handle create_new(const char* name);
// Whether a and b are open on one file.
bool same_open_file(Handle a, Handle b);
Lock lock_file(Handle h);
void unlock_files();
Handle pin(Handle h, const char* name);
bool is_pinned(const char* name, Handle p);
// Deletes name only while it is p (keep false) or none of the n pins of
// pins (keep true, where kept, if given, says why nothing was deleted).
bool remove_checked(const char* name, const Handle* pins, int n, bool keep,
                    Kept* kept);
// replace: as rename_replacing, else as rename_noreplace with native.
bool rename_pinned(const char* from, const char* to, Handle p, bool replace,
                   bool native);
void unpin(Handle p);
bool copy_mode(Handle to, Handle from);
bool give_mode(Handle to, const FileMode& want);
long read(Handle h, void* buf, std::size_t size);
bool write(Handle h, const void* buf, std::size_t size);
bool seek(Handle h, std::uint32_t offset);
bool length(Handle h, std::int64_t* len);
bool sync(Handle h);
bool watch(Handle h);
bool unchanged_since_watch(Handle h);
void unwatch(Handle h);
bool close(Handle h);
Date today();
// This process's number.
unsigned long process_id();

}  // namespace os::sys
