#include "guard.h"

#include "message.h"
#include "names.h"
#include "os.h"
#include "recognition.h"
#include "rights.h"
#include "stream.h"
#include "upgraders.h"

namespace {

// Each look that finds USERS.ZEM replaced (by the swap of a run that
// has just ended) is followed by another; so many in a row are a run
// that keeps on swapping.
constexpr int kLooks = 3;

void say_busy(const char* bang) { say_text(bang, msg::kBusy); }

void say_upgraded(const char* bang, const UserFile& f) {
  char why[kRefusalRoom];
  upgraded_words(f, why);
  say_as(bang, msg::kUpgraded, why);
}

const char* why(os::Lock l, bool file) {
  switch (l) {
    case os::Lock::unreadable:
      return "cannot be read";
    case os::Lock::unsupported:
      return "gives no lock";
    case os::Lock::held:
    case os::Lock::busy:
      break;
  }
  return file ? "cannot be opened" : "cannot be locked";
}

// Opens and locks USERS.ZEM, the file the user stage will read, and
// makes sure that the name still leads to it once it is locked. False
// after the message when another run holds it.
bool lock_users(const char* bang, InStream& users, os::Lock* lock) {
  for (int look = 0; look < kLooks; look++) {
    *lock = os::Lock::unreadable;
    if (!users.open(names::kUsers))
      return true;
    *lock = os::lock_file(users.handle());
    if (*lock == os::Lock::busy)
      break;
    if (os::is_file(users.handle(), names::kUsers))
      return true;
    (void)users.close();
  }
  say_busy(bang);
  return false;
}

}  // namespace

bool guard_installation(const Upgrader& program, InStream& users, bool told,
                        const Conversion* const* conversions) {
  const char* bang = program.bang;
  // Before anything is opened: run by root in a directory of another
  // account, the run has no more rights than that account, so that a
  // link or a race of its making reaches nothing else.
  const os::RunAs who = os::run_as();
  if (!os::act_as(who)) {
    const os::Failure f = os::last_failure();
    const char* id = nullptr;
    const std::string why = cannot_act_as(who, &id);
    say_as(bang, id, why.c_str());
    // A refusal of run_as names its cause in its message; a step of
    // taking the rights that failed has the system's reason.
    if (who.stop == os::RunAs::Stop::none)
      os::tell(who.name, os::reason(f));
    return false;
  }
  // Two runs at once would cut each other's USERS.NEW and swap twice. The
  // locks come before the look at USERS.ZEM: what a run looks at is then
  // what no other run changes.
  os::Lock dir = os::lock_directory();
  if (dir == os::Lock::busy) {
    say_busy(bang);
    return false;
  }
  os::Lock file;
  if (!lock_users(bang, users, &file))
    return false;
  if (dir != os::Lock::held && file != os::Lock::held) {
    say(bang, msg::kCantLock, why(dir, false),
        users.is_open() ? why(file, true) : "cannot be opened");
    return false;
  }
  return guard_accepts(bang, *program.reads, users, told, conversions);
}

bool guard_accepts(const char* bang, const layout::Layout& own, InStream& users,
                   bool told, const Conversion* const* conversions) {
  // A USERS.ZEM that an upgrade already wrote would be taken for records
  // of the old layout: the second run would garble every user and delete
  // the backup of the first.
  const Installation inst = recognise(users, conversions);
  switch (inst.state) {
    case SwapState::unknown:
      if (inst.backup_unreadable) {
        say_failed(bang, msg::kCantReadUsersOld, names::kUsersOld,
                   inst.backup_failure);
        return false;
      }
      if (users.is_open()) {
        say_failed(bang, msg::kCantReadUsers, names::kUsers, users.failure());
        return false;
      }
      break;
    case SwapState::upgraded:
      if (told)
        break;
      say_upgraded(bang, inst.users);
      return false;
    case SwapState::ready:
      if (told)
        break;
      // The other program's records read as one's own garble every user,
      // and so would a guess that is wrong.
      if (char why[kRefusalRoom]; other_layout(inst.users, own, why)) {
        say_as(bang, msg::kOtherLayout, why);
        return false;
      }
      if (char why[kRefusalRoom]; undecided_layout(inst.users, why)) {
        say_as(bang, msg::kUndecided, why);
        return false;
      }
      break;
    case SwapState::interrupted:
    case SwapState::no_users:
      break;
  }
  return true;
}
