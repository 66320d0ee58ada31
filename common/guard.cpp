#include "guard.h"

#include "message.h"
#include "os.h"
#include "stream.h"
#include "userkind.h"

bool guard_installation(const char* bang, InStream& users) {
  // Two runs at once would cut each other's USERS.NEW and swap twice.
  if (!os::lock_directory()) {
    say(bang, "Another upgrade is running in this directory");
    return false;
  }
  // The user stage reads the very file looked at here, so that what it
  // converts is what passed.
  if (!users.open("USERS.ZEM"))
    return true;
  // A USERS.ZEM that an upgrade already wrote would be taken for records
  // of the old layout: the second run would garble every user and delete
  // the backup of the first.
  switch (current_fit(users)) {
    case CurrentFit::failed:
      say(bang, "Can't read USERS.ZEM");
      return false;
    case CurrentFit::written:
      say(bang, "USERS.ZEM is already a ZEM v1.81wb user file");
      return false;
    case CurrentFit::none:
    case CurrentFit::marked:
      break;
  }
  return true;
}
