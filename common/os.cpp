// The platform layer's services as the programs call them: each through
// the current table (os_backend.h), the seam's wrapper around the
// system's or the view's, the same on every system.
#include "os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "os_backend.h"
#include "os_sys.h"
#include "os_view.h"
#include "seam.h"

namespace os {

// --- The seam --------------------------------------------------------------

static FaultHook fault_hook = nullptr;
static InterruptHook interrupt_hook = nullptr;
static ClockHook clock_hook = nullptr;
// The wrapper does not act on this one; it is kept here and given out by rename_fallback_forced.
static bool rename_fallback = false;
// While set, both lock services answer held and ask neither the fault hook nor the table below.
static bool no_locks = false;
static int hardlinks_setting = kSystemSetting;

const char* op_name(Op op) {
#define ZEM_OP_NAME(name) #name,
  // The names are found by the value of op, so ZEM_OS_OPS must list them in the order of Op. A
  // name too many for kOpCount does not compile, but one too few leaves a null pointer at the end.
  static const char* const names[kOpCount] = {ZEM_OS_OPS(ZEM_OP_NAME)};
#undef ZEM_OP_NAME
  return names[static_cast<int>(op)];
}

// A null hook switches its part of the seam off again. The hooks are plain variables without a
// lock, so set them while no other thread uses the services.
void set_fault_hook(FaultHook hook) { fault_hook = hook; }
void set_interrupt_hook(InterruptHook hook) { interrupt_hook = hook; }
void set_clock_hook(ClockHook hook) { clock_hook = hook; }
void force_rename_fallback(bool on) { rename_fallback = on; }
bool rename_fallback_forced() { return rename_fallback; }
void pretend_locks(bool on) { no_locks = on; }
void set_protected_hardlinks(int value) { hardlinks_setting = value; }
int protected_hardlinks_override() { return hardlinks_setting; }

bool interrupted(Op op) {
  return interrupt_hook != nullptr && interrupt_hook(op);
}

namespace {

// The table the wrapper stands in front of.
const Backend* under = nullptr;

// Until with_faults is first called no table is set and the system's answers, so the services need
// no set-up.
const Backend& below() { return under != nullptr ? *under : system_backend(); }

// The error the hook plants in the call of op, 0 for none.
int planted(Op op) { return fault_hook != nullptr ? fault_hook(op) : 0; }

// True where a fault is planted in op, with its error in *why as the
// system would give it.
bool planted(Op op, Failure* why) {
  // The hook is asked once and its answer kept, so a hook that counts its calls sees one for each
  // attempt. Without a fault *why stays as it was, for the table below to fill.
  const int e = planted(op);
  if (e != 0)
    *why = sys::failure_of(e);
  return e != 0;
}

RunAs f_run_as() { return below().run_as(); }
// Only a run that takes an account's rights has a step to fail.
bool f_act_as(const RunAs& who, Failure* why) {
  // The hook comes last in the condition: a run that takes no rights, or that run_as already
  // stopped, does not ask it about Op::rights at all.
  if (who.as_owner && who.stop == RunAs::Stop::none && planted(Op::rights, why))
    return false;
  return below().act_as(who, why);
}
bool f_refusals_unforeseen() { return below().refusals_unforeseen(); }

// A test that fails through the seam failed for a reason other than "no
// such file": the name counts as there.
bool f_exists(const char* name) {
  return planted(Op::exists) != 0 || below().exists(name);
}

bool f_same_file(const char* a, const char* b) {
  return below().same_file(a, b);
}

bool f_is_file(Handle h, const char* name) { return below().is_file(h, name); }

// A lock that fails through the seam is one the system cannot give, as in
// a directory the run may not read: the other lock must then hold alone.
Lock f_lock_directory() {
  // Tested before the fault hook, so pretended locks win over a fault planted in Op::lock.
  if (no_locks)
    return Lock::held;
  return planted(Op::lock) != 0 ? Lock::unreadable : below().lock_directory();
}

Lock f_lock_file(Handle h) {
  if (no_locks)
    return Lock::held;
  // A hook that fails Op::lock each time gives unreadable for the directory and unsupported here.
  // Neither is held, so guard_installation refuses the run, with "cannot be read" for the
  // directory and "gives no lock" for the file.
  return planted(Op::lock) != 0 ? Lock::unsupported : below().lock_file(h);
}

bool f_upgrade_locked() { return below().upgrade_locked(); }
void f_unlock_files() { below().unlock_files(); }

bool f_lock_reaches_less(const char* name) {
  return below().lock_reaches_less(name);
}

bool f_owner_may_not_write(const char* name) {
  return below().owner_may_not_write(name);
}

bool f_may_remove(const char* name) { return below().may_remove(name); }
bool f_may_rename(const char* name) { return below().may_rename(name); }

bool f_may_write(const char* name, Failure* why) {
  return below().may_write(name, why);
}

bool f_free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block) {
  return below().free_space(dir, bytes, block);
}

std::uint64_t f_allocated(const char* name) { return below().allocated(name); }
bool f_may_change_directory() { return below().may_change_directory(); }

bool f_remove(const char* name, Failure* why) {
  // A planted fault ends the expression before the table below is called, so the file is still
  // there after the failure. The other services written in this form keep to the same rule: a
  // planted failure has changed nothing.
  return !planted(Op::remove, why) && below().remove(name, why);
}

bool f_rename_noreplace(const char* from, const char* to, Failure* why) {
  // The three renames share Op::rename, so the hook cannot tell from the operation alone which of
  // them it is failing.
  return !planted(Op::rename, why) && below().rename_noreplace(from, to, why);
}

bool f_rename_replacing(const char* from, const char* to, Failure* why) {
  return !planted(Op::rename, why) && below().rename_replacing(from, to, why);
}

// A pin that fails through the seam is a name that no longer leads to the
// file: every step that asks for it is then refused.
Handle f_pin(Handle h, const char* name) {
  // There is no Failure to fill here: kNoFile is the whole answer, and is_pinned, remove_pinned
  // and the pinned renames each return false for it.
  return planted(Op::pin) != 0 ? kNoFile : below().pin(h, name);
}

bool f_is_pinned(const char* name, Handle p) {
  return below().is_pinned(name, p);
}

bool f_remove_checked(const char* name, const Handle* pins, int n, bool keep,
                      Kept* kept, Failure* why) {
  // With a planted fault *kept is not written, which is why remove_unpinned empties it before the
  // call.
  return !planted(Op::remove, why) &&
         below().remove_checked(name, pins, n, keep, kept, why);
}

bool f_rename_pinned(const char* from, const char* to, Handle p, bool replace,
                     Failure* why) {
  return !planted(Op::rename, why) &&
         below().rename_pinned(from, to, p, replace, why);
}

void f_unpin(Handle p) { below().unpin(p); }

bool f_names_untouched(std::vector<std::string>* names) {
  return below().names_untouched(names);
}

bool f_sync_dir(const char* via, Failure* why) {
  return !planted(Op::dirsync, why) && below().sync_dir(via, why);
}

Handle f_open_read(const char* name, Failure* why) {
  return planted(Op::open, why) ? kNoFile : below().open_read(name, why);
}

Handle f_open_read_untouched(const char* name, Failure* why) {
  return planted(Op::open, why) ? kNoFile
                                : below().open_read_untouched(name, why);
}

Handle f_open_write(const char* name, bool* created, const char* const* others,
                    Failure* why) {
  return planted(Op::open, why)
             ? kNoFile
             : below().open_write(name, created, others, why);
}

Handle f_create_new(const char* name, Failure* why) {
  return planted(Op::open, why) ? kNoFile : below().create_new(name, why);
}

bool f_mode_of(Handle h, FileMode* m) { return below().mode_of(h, m); }

bool f_mode_of_name(const char* name, FileMode* m) {
  return below().mode_of_name(name, m);
}

bool f_give_mode(Handle to, const FileMode& want, Failure* why) {
  return !planted(Op::mode, why) && below().give_mode(to, want, why);
}

bool f_copy_mode(Handle to, Handle from, Failure* why) {
  return !planted(Op::mode, why) && below().copy_mode(to, from, why);
}

long f_read(Handle h, void* buf, std::size_t size, Failure* why) {
  // A planted fault must give -1 and not 0, since the public read counts 0 as success.
  return planted(Op::read, why) ? -1 : below().read(h, buf, size, why);
}

bool f_write(Handle h, const void* buf, std::size_t size, Failure* why) {
  return !planted(Op::write, why) && below().write(h, buf, size, why);
}

bool f_seek(Handle h, std::uint32_t offset, Failure* why) {
  return !planted(Op::seek, why) && below().seek(h, offset, why);
}

bool f_length(Handle h, std::int64_t* len, Failure* why) {
  return !planted(Op::length, why) && below().length(h, len, why);
}

bool f_sync(Handle h, Failure* why) {
  return !planted(Op::sync, why) && below().sync(h, why);
}

// A watch that fails through the seam is one the system refused: every
// length is then asked for.
bool f_watch(Handle h) { return planted(Op::watch) == 0 && below().watch(h); }

bool f_unchanged_since_watch(Handle h) {
  return below().unchanged_since_watch(h);
}

void f_unwatch(Handle h) { below().unwatch(h); }

// A close that fails still gives the handle back to the system.
bool f_close(Handle h, Failure* why) {
  // The planted error waits in a variable of its own, because the real close has to run whatever
  // the hook says; returning early would leak the handle. If the real close fails too, its reason
  // is the one reported.
  Failure planted_why;
  const bool failed = planted(Op::close, &planted_why);
  if (!below().close(h, why))
    return false;
  if (failed)
    *why = planted_why;
  return !failed;
}

void f_hold_signals() { below().hold_signals(); }
void f_release_signals() { below().release_signals(); }
int f_read_key() { return below().read_key(); }

void f_console(const char* text, std::size_t size) {
  below().console(text, size);
}

void f_tell(const char* name, const std::string& why) {
  below().tell(name, why);
}

void f_tell_console_failure() { below().tell_console_failure(); }
std::string f_current_directory() { return below().current_directory(); }

Date f_today() {
  // A clock hook replaces the date altogether; the table below is then not asked.
  return clock_hook != nullptr ? clock_hook() : below().today();
}

// ZEM_BACKEND applies the macro to each service, and the initialisers it yields fill Backend by
// position. A service added to that list needs a function here named f_ and its name, or the table
// does not compile.
#define ZEM_WRAPPER_MEMBER(result, name, parameters) f_##name,
constexpr Backend kWrapper = {ZEM_BACKEND(ZEM_WRAPPER_MEMBER)};
#undef ZEM_WRAPPER_MEMBER

// The table every public service calls through.
const Backend& table() { return kWrapper; }

// Why the last service that failed failed, kept once the table returned.
Failure failed_last;

// A success leaves failed_last alone: when an open fails and a later close succeeds, last_failure
// still tells of the open. why has to be a reference, because callers pass the service call and
// its Failure in one argument list, whose order of evaluation is not fixed; a copy could be made
// before the call had filled it.
bool noted(bool ok, const Failure& why) {
  if (!ok)
    failed_last = why;
  return ok;
}

// For services that return a handle, where kNoFile is the failure; the handle itself is passed
// through.
Handle noted(Handle h, const Failure& why) {
  (void)noted(h != kNoFile, why);
  return h;
}

}  // namespace

// Keeps the address and no copy, so below_it must live as long as it is in use. Never pass the
// table this returns: the wrapper would then stand in front of itself and each call would recurse
// without end.
const Backend& with_faults(const Backend& below_it) {
  under = &below_it;
  return kWrapper;
}

// --- Why a service failed --------------------------------------------------

Failure last_failure() { return failed_last; }

bool is_absence(const Failure& f) {
  // A reason of the run's own is never an absence, whatever the numbers beside it say. A system
  // code goes before errno, which is looked at just when that code is 0.
  return f.own == nullptr &&
         (f.system != 0 ? sys::is_absence(f.system)
                        : f.error == ENOENT || f.error == ENOTDIR);
}

// The first cause that is set wins: the run's own words, then the system's code, then errno.
std::string reason(const Failure& f) {
  if (f.own != nullptr)
    return f.own;
  if (f.system != 0)
    return sys::system_words(f.system);
  // With no error number at all the words are those of EIO, since strerror(0) would describe a
  // success.
  return std::strerror(f.error != 0 ? f.error : EIO);
}

void tell(const char* name, const std::string& why) { table().tell(name, why); }

// --- The services ----------------------------------------------------------

RunAs run_as() { return table().run_as(); }
bool act_as(const RunAs& who) {
  Failure why;
  return noted(table().act_as(who, &why), why);
}
// Services that take no Failure are passed on as they are and leave last_failure untouched, so
// after one of them it still tells of some earlier call.
bool refusals_unforeseen() { return table().refusals_unforeseen(); }
bool exists(const char* name) { return table().exists(name); }
bool same_file(const char* a, const char* b) { return table().same_file(a, b); }
bool is_file(Handle h, const char* name) { return table().is_file(h, name); }
Lock lock_directory() { return table().lock_directory(); }
Lock lock_file(Handle h) { return table().lock_file(h); }
bool upgrade_locked() { return table().upgrade_locked(); }
void unlock_files() { table().unlock_files(); }
bool lock_reaches_less(const char* name) {
  return table().lock_reaches_less(name);
}
bool owner_may_not_write(const char* name) {
  return table().owner_may_not_write(name);
}
bool may_remove(const char* name) { return table().may_remove(name); }
bool may_rename(const char* name) { return table().may_rename(name); }

// Unlike may_remove and may_rename, which just answer, this one keeps the reason of a refusal for
// last_failure.
bool may_write(const char* name) {
  Failure why;
  return noted(table().may_write(name, &why), why);
}

bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block) {
  return table().free_space(dir, bytes, block);
}

std::uint64_t allocated(const char* name) { return table().allocated(name); }
bool may_change_directory() { return table().may_change_directory(); }

bool remove(const char* name) {
  Failure why;
  return noted(table().remove(name, &why), why);
}

bool rename_noreplace(const char* from, const char* to) {
  Failure why;
  return noted(table().rename_noreplace(from, to, &why), why);
}

bool rename_replacing(const char* from, const char* to) {
  Failure why;
  return noted(table().rename_replacing(from, to, &why), why);
}

Handle pin(Handle h, const char* name) { return table().pin(h, name); }

bool is_pinned(const char* name, Handle p) {
  // A pin that could not be made matches no name, so callers may pass on the result of pin without
  // testing it.
  return p != kNoFile && table().is_pinned(name, p);
}

// Shared by the two removals below, which differ in keep: remove_unpinned passes true with a list
// of pins and a Kept to fill, remove_pinned passes false with one pin and a null kept. A table
// must therefore take a null kept when keep is false.
static bool remove_checked(const char* name, const Handle* pins, int n,
                           bool keep, Kept* kept) {
  Failure why;
  return noted(table().remove_checked(name, pins, n, keep, kept, &why), why);
}

bool remove_unpinned(const char* name, const Handle* pins, int n, Kept* kept) {
  *kept = Kept{};
  return remove_checked(name, pins, n, true, kept);
}

bool remove_pinned(const char* name, Handle p) {
  // For kNoFile the table is not called and no reason is noted, so last_failure does not speak of
  // this refusal.
  return p != kNoFile && remove_checked(name, &p, 1, false, nullptr);
}

// Both pinned renames come through here and differ in replace alone. As in remove_pinned, kNoFile
// is refused before the table is reached and without a reason.
static bool rename_if_pinned(const char* from, const char* to, Handle p,
                             bool replace) {
  Failure why;
  return p != kNoFile &&
         noted(table().rename_pinned(from, to, p, replace, &why), why);
}

bool rename_pinned(const char* from, const char* to, Handle p) {
  return rename_if_pinned(from, to, p, false);
}

bool rename_replacing_pinned(const char* from, const char* to, Handle p) {
  return rename_if_pinned(from, to, p, true);
}

void unpin(Handle p) {
  if (p != kNoFile)
    table().unpin(p);
}

bool names_untouched(std::vector<std::string>* names) {
  return table().names_untouched(names);
}

bool sync_dir(const char* via) {
  Failure why;
  return noted(table().sync_dir(via, &why), why);
}

Handle open_read(const char* name) {
  Failure why;
  return noted(table().open_read(name, &why), why);
}

Handle open_read_untouched(const char* name) {
  Failure why;
  return noted(table().open_read_untouched(name, &why), why);
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  // The flag was cleared first because a fault planted in Op::open returns before the table below
  // could set it; the caller can read it after a failure as well.
  Failure why;
  return noted(table().open_write(name, created, others, &why), why);
}

Handle create_new(const char* name) {
  Failure why;
  return noted(table().create_new(name, &why), why);
}

bool mode_of(Handle h, FileMode* m) { return table().mode_of(h, m); }

bool mode_of_name(const char* name, FileMode* m) {
  return table().mode_of_name(name, m);
}

bool give_mode(Handle to, const FileMode& want) {
  Failure why;
  return noted(table().give_mode(to, want, &why), why);
}

bool copy_mode(Handle to, Handle from) {
  Failure why;
  return noted(table().copy_mode(to, from, &why), why);
}

long read(Handle h, void* buf, std::size_t size) {
  Failure why;
  const long n = table().read(h, buf, size, &why);
  (void)noted(n >= 0, why);
  // The count may be 0, which is no failure and leaves last_failure as it was; test for a negative
  // value to find an error.
  return n;
}

bool write(Handle h, const void* buf, std::size_t size) {
  Failure why;
  return noted(table().write(h, buf, size, &why), why);
}

// The offset is unsigned and 32 bits wide, so 4294967295 is the largest that can be asked for,
// although length reports 64 bits.
bool seek(Handle h, std::uint32_t offset) {
  Failure why;
  return noted(table().seek(h, offset, &why), why);
}

bool length(Handle h, std::int64_t* len) {
  Failure why;
  return noted(table().length(h, len, &why), why);
}

bool sync(Handle h) {
  Failure why;
  return noted(table().sync(h, &why), why);
}

bool watch(Handle h) { return table().watch(h); }

bool unchanged_since_watch(Handle h) {
  return table().unchanged_since_watch(h);
}

void unwatch(Handle h) { table().unwatch(h); }

bool close(Handle h) {
  Failure why;
  return noted(table().close(h, &why), why);
}

void hold_signals() { table().hold_signals(); }
void release_signals() { table().release_signals(); }
int read_key() { return table().read_key(); }

void console(const char* text, std::size_t size) {
  table().console(text, size);
}

void tell_console_failure() { table().tell_console_failure(); }
std::string current_directory() { return table().current_directory(); }
Date today() { return table().today(); }

// --- The view --------------------------------------------------------------

void begin_view(const char* const* names, int answer) {
  // The view is given its names and answer before its table is switched in, so no service reaches
  // it half set up. The fault hooks stay in force, for the wrapper now stands in front of the
  // view's table.
  view::begin(names, answer);
  (void)with_faults(view_backend());
}

// Goes the other way round: the system's table is back before the view is ended. It is always the
// system's, not the one in use before begin_view, so views do not nest.
ViewEnd end_view() {
  (void)with_faults(system_backend());
  return view::end();
}

// --- Names of the run's own ------------------------------------------------

// An older backup that a run was deleting when it was cut short, or could not
// put back.
//
// "USERS.OLD.<digits>.del", or "ZEM<five hex digits>.DEL", in any letters
// where the system matches names so.
bool is_aside_name(const std::string& name) {
  // Folds a copy to capitals, ASCII letters only and whatever the locale, because kUsersOld and
  // the patterns below are in capitals.
  std::string n = name;
  for (char& c : n)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  const std::string old = std::string(names::kUsersOld) + ".";
  // True when the characters from from up to, but not including, to are all in of. An empty range
  // is refused, so a name without any digits does not pass.
  const auto all = [&](std::size_t from, std::size_t to, const char* of) {
    if (from >= to)
      return false;
    for (std::size_t i = from; i < to; i++)
      if (std::strchr(of, n[i]) == nullptr)
        return false;
    return true;
  };
  // The prefix "USERS.OLD." is 10 long and ".DEL" 4, so more than 14 leaves room for a digit at
  // least. In "USERS.OLD.1234.del", 18 long, places 10 to 13 are tested; "USERS.OLD..del" is 14
  // long and fails here.
  if (n.size() > old.size() + 4 && n.compare(0, old.size(), old) == 0 &&
      n.compare(n.size() - 4, 4, ".DEL") == 0)
    return all(old.size(), n.size() - 4, "0123456789");
  // The short form has a fixed shape: in "ZEM004D2.DEL" places 0 to 2 are the prefix, 3 to 7 the
  // hex digits and 8 to 11 the ending, 12 in all.
  return n.size() == 12 && n.compare(0, 3, "ZEM") == 0 &&
         n.compare(8, 4, ".DEL") == 0 && all(3, 8, "0123456789ABCDEF");
}

// "<name>.<pid>.del", or, short, "ZEM<five hex digits of the pid>.DEL" for a
// filesystem that takes only 8.3 names.
std::string aside_name(const char* name, bool short_name) {
  // Process 1234 gives "USERS.OLD.1234.del" for USERS.OLD, or "ZEM004D2.DEL" when short. The mask
  // keeps the low 20 bits so that five digits always suffice, which lets two processes share a
  // short name: 1 and 1048577 both give "ZEM00001.DEL". Keep these forms in step with
  // is_aside_name, which has to recognise them.
  const unsigned long pid = sys::process_id();
  // A number of 20 digits, the dots and "del" take 25 bytes, which leaves 38 for name before
  // snprintf would cut the ending off.
  char aside[64];
  if (short_name)
    std::snprintf(aside, sizeof aside, "ZEM%05lX.DEL", pid & 0xFFFFFUL);
  else
    std::snprintf(aside, sizeof aside, "%s.%lu.del", name, pid);
  return aside;
}

}  // namespace os
