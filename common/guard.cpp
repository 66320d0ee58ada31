#include "guard.h"

#include "message.h"
#include "os.h"

bool guard_installation(const char* bang) {
  // Two runs at once would cut each other's USERS.NEW and swap twice.
  if (!os::lock_directory()) {
    say(bang, "Another upgrade is running in this directory");
    return false;
  }
  return true;
}
