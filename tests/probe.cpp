// Linked into the probe builds of the programs (never into the programs
// themselves): installs faults and a clock described by the environment.
//
//   ZEMTEST_FAULT=write:3    the third write fails, later ones succeed
//   ZEMTEST_FAULT=write:3+   the third and every later write fail
//   ZEMTEST_FAULT=watch:1,length:4   both: a list, one service each
//   ZEMTEST_FAULT=write:1:ENOSPC  the first write fails with that error
//                            (ENOSPC, EACCES, EIO, the default, ...)
//   ZEMTEST_FAULT=write:1:EINTR   the first system call that a write
//                            makes is cut short, as by a signal; the
//                            service asks again
//   ZEMTEST_CHANGE=write:1:4096  before the first write, another
//                            process gives USERS.ZEM a length of 4096 bytes
//   ZEMTEST_DATE=2026-12-31  the date of every call
//   ZEMTEST_DATE=2026-12-31/2/2027-01-01  that date for two calls, then
//                                         the second one
//   ZEMTEST_CRASH=7          killed just before the seventh call
//                            of any file service
//   ZEMTEST_SIGNAL=7         SIGTERM sent to itself just before the
//                            seventh call of any file service
//   ZEMTEST_SIGNAL=7:2       the same with signal 2 (SIGINT)
//   ZEMTEST_TRAP=7           a fault of the program's own (an illegal
//                            instruction) just before the seventh call
//   ZEMTEST_REPORT=file      at exit, writes "<faults injected> <calls>"
//   ZEMTEST_PAUSE=rename:2:GO   just before the second rename, writes
//                            "probe: paused" to standard error, makes the
//                            file GO.paused and waits (a minute at most)
//                            until GO exists, so that a test can act in
//                            between
//   ZEMTEST_NOLOCK=1         the locks say held without being taken, as
//                            on a machine whose locks no other one sees
//   ZEMTEST_HARDLINKS=0      fs.protected_hardlinks read as 0 (or 1, or
//                            "unreadable"), whatever the system's is
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kill.h"
#include "os.h"
#include "seam.h"

namespace {

struct Fault {
  long at = 0;  // 0: the service never fails
  bool persists = false;
  int error = EIO;
  long calls = 0;
};
Fault faults[os::kOpCount];
// The system calls cut short, counted apart: a call asked again is one
// more.
Fault interrupts[os::kOpCount];
int change_op = -1;
long change_at = 0;
unsigned long long change_to = 0;
long change_calls = 0;
long crash_at = 0;
long trap_at = 0;
long signal_at = 0;
int signal_sent = SIGTERM;
long all_calls = 0;
long injected = 0;
const char* report = nullptr;
int pause_op = -1;
long pause_at = 0;
long pause_calls = 0;
std::string pause_until;

// Tells the test that the run stands just before the call, and waits, as
// if the call were slow, until the test has done its part.
void pause_here() {
  std::fputs("probe: paused\n", stderr);
  if (std::FILE* f = std::fopen((pause_until + ".paused").c_str(), "w"))
    std::fclose(f);
  for (int i = 0; i < 6000; i++) {
    if (std::FILE* f = std::fopen(pause_until.c_str(), "r")) {
      std::fclose(f);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether the plan f fails its next call.
bool fails_now(Fault& f) {
  if (f.at == 0)
    return false;
  ++f.calls;
  const bool fail = f.calls == f.at || (f.persists && f.calls > f.at);
  injected += fail;
  return fail;
}

bool probe_interrupt(os::Op op) {
  return fails_now(interrupts[static_cast<int>(op)]);
}

int probe_fault(os::Op op) {
  if (static_cast<int>(op) == pause_op && ++pause_calls == pause_at)
    pause_here();
  if (++all_calls == crash_at)
    kill_self();
  if (all_calls == signal_at)
    std::raise(signal_sent);
  if (all_calls == trap_at)
    __builtin_trap();
  if (static_cast<int>(op) == change_op && ++change_calls == change_at &&
      !resize_elsewhere("USERS.ZEM", change_to)) {
    std::fprintf(stderr, "probe: USERS.ZEM could not be changed\n");
    std::exit(126);
  }
  Fault& f = faults[static_cast<int>(op)];
  return fails_now(f) ? f.error : 0;
}

// The errors a fault may name.
const struct {
  const char* name;
  int error;
} kErrors[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
               {"EINTR", EINTR}, {"EPERM", EPERM},   {"EROFS", EROFS},
               {"EFBIG", EFBIG}, {"ENOENT", ENOENT}};

// The error spelt from s to end, or 0.
int error_named(const char* s, const char* end) {
  for (const auto& e : kErrors)
    if (std::strlen(e.name) == static_cast<std::size_t>(end - s) &&
        std::strncmp(e.name, s, static_cast<std::size_t>(end - s)) == 0)
      return e.error;
  return 0;
}

// The service that name (of length n) spells, or -1.
int op_named(const char* name, std::size_t n) {
  for (int i = 0; i < os::kOpCount; i++) {
    const char* op = os::op_name(static_cast<os::Op>(i));
    if (std::strlen(op) == n && std::strncmp(op, name, n) == 0)
      return i;
  }
  return -1;
}

// One "service:N", "service:N+" or either with ":ERROR" of
// ZEMTEST_FAULT; false when it names no service or no error. An EINTR
// cuts one system call short, and may not persist: the call would be
// asked again for ever.
bool parse_fault(const char* s, const char* end) {
  const char* colon = std::strchr(s, ':');
  if (colon == nullptr || colon > end)
    return false;
  int op = op_named(s, static_cast<std::size_t>(colon - s));
  if (op < 0)
    return false;
  char* after;
  Fault f;
  f.at = std::strtol(colon + 1, &after, 10);
  f.persists = *after == '+';
  if (f.persists)
    after++;
  if (after < end && *after == ':')
    f.error = error_named(after + 1, end);
  else if (after != end)
    return false;
  if (f.at <= 0 || f.error == 0)
    return false;
  if (f.error != EINTR)
    faults[op] = f;
  else if (!f.persists)
    interrupts[op] = f;
  else
    return false;
  return true;
}

// "service:N:BYTES" of ZEMTEST_CHANGE.
bool parse_change(const char* s) {
  const char* colon = std::strchr(s, ':');
  if (colon == nullptr)
    return false;
  change_op = op_named(s, static_cast<std::size_t>(colon - s));
  char* next;
  change_at = std::strtol(colon + 1, &next, 10);
  if (change_op < 0 || change_at <= 0 || *next != ':')
    return false;
  change_to = std::strtoull(next + 1, nullptr, 10);
  return true;
}

// "service:N:FILE" of ZEMTEST_PAUSE.
bool parse_pause(const char* s) {
  const char* colon = std::strchr(s, ':');
  if (colon == nullptr)
    return false;
  pause_op = op_named(s, static_cast<std::size_t>(colon - s));
  char* next;
  pause_at = std::strtol(colon + 1, &next, 10);
  if (pause_op < 0 || pause_at <= 0 || *next != ':')
    return false;
  pause_until = next + 1;
  return true;
}

void write_report() {
  if (FILE* f = std::fopen(report, "w")) {
    std::fprintf(f, "%ld %ld\n", injected, all_calls);
    std::fclose(f);
  }
}

os::Date first_date{}, second_date{};
long first_calls = -1;
long date_calls = 0;

os::Date probe_date() {
  return first_calls < 0 || date_calls++ < first_calls ? first_date
                                                       : second_date;
}

bool parse_date(const char* s, os::Date* d) {
  return std::sscanf(s, "%d-%d-%d", &d->year, &d->month, &d->day) == 3;
}

struct Installer {
  Installer() {
    if (const char* f = std::getenv("ZEMTEST_FAULT")) {
      for (const char* s = f;;) {
        const char* comma = std::strchr(s, ',');
        const char* end = comma != nullptr ? comma : s + std::strlen(s);
        if (!parse_fault(s, end)) {
          std::fprintf(stderr, "probe: bad ZEMTEST_FAULT %s\n", f);
          std::exit(126);
        }
        if (comma == nullptr)
          break;
        s = comma + 1;
      }
    }
    if (const char* c = std::getenv("ZEMTEST_CHANGE"); c && !parse_change(c)) {
      std::fprintf(stderr, "probe: bad ZEMTEST_CHANGE %s\n", c);
      std::exit(126);
    }
    if (const char* c = std::getenv("ZEMTEST_CRASH"))
      crash_at = std::strtol(c, nullptr, 10);
    if (const char* c = std::getenv("ZEMTEST_TRAP"))
      trap_at = std::strtol(c, nullptr, 10);
    if (const char* c = std::getenv("ZEMTEST_SIGNAL")) {
      char* after;
      signal_at = std::strtol(c, &after, 10);
      if (*after == ':')
        signal_sent = static_cast<int>(std::strtol(after + 1, nullptr, 10));
    }
    if (const char* c = std::getenv("ZEMTEST_PAUSE"); c && !parse_pause(c)) {
      std::fprintf(stderr, "probe: bad ZEMTEST_PAUSE %s\n", c);
      std::exit(126);
    }
    if (std::getenv("ZEMTEST_NOLOCK") != nullptr)
      os::pretend_locks(true);
    if ((report = std::getenv("ZEMTEST_REPORT")) != nullptr)
      std::atexit(write_report);
    os::set_fault_hook(probe_fault);
    os::set_interrupt_hook(probe_interrupt);
    if (const char* h = std::getenv("ZEMTEST_HARDLINKS"))
      os::set_protected_hardlinks(
          std::strcmp(h, "unreadable") == 0
              ? -1
              : static_cast<int>(std::strtol(h, nullptr, 10)));
    if (const char* d = std::getenv("ZEMTEST_DATE")) {
      parse_date(d, &first_date);
      if (const char* slash = std::strchr(d, '/')) {
        first_calls = std::strtol(slash + 1, nullptr, 10);
        parse_date(std::strchr(slash + 1, '/') + 1, &second_date);
      }
      os::set_clock_hook(probe_date);
    }
  }
} installer;

}  // namespace
