/*
 * Words the stop held in an os::RunAs as one line and hands back the unformatted message beside
 * it.
 */
#include "rights.h"

#include "message.h"
#include "names.h"

std::string cannot_act_as(const os::RunAs& who, const char** id) {
  using Stop = os::RunAs::Stop;
  const char* said = msg::kCantTakeRights;
  std::string line;
  switch (who.stop) {
    case Stop::no_account:
      said = msg::kNoSuchAccount;
      line = format_reason(msg::kNoSuchAccount, who.name);
      break;
    case Stop::hardlinks:
      said = msg::kHardlinksUnsafe;
      // The temporary string lives until format_reason returns, so its c_str() stays valid; 0
      // gives "is 0".
      line = format_reason(
          msg::kHardlinksUnsafe,
          who.hardlinks_setting < 0
              ? "cannot be read"
              : ("is " + std::to_string(who.hardlinks_setting)).c_str());
      break;
    case Stop::none:
      line = format_reason(msg::kCantTakeRights, who.name);
      break;
  }
  if (id != nullptr)
    *id = said;
  return line;
}
