/*
 * Builds the one-line reason why the owner's rights could not be taken, chosen by the stop
 * recorded in who.
 */
#include "rights.h"

std::string cannot_act_as(const os::RunAs& who) {
  using Stop = os::RunAs::Stop;
  const std::string owner = std::string("Can't take the rights of ") +
                            who.name + ", the owner of this directory";
  switch (who.stop) {
    case Stop::no_account:
      return owner +
             ": no account has that number: give the directory to an "
             "account (chown) and run again";
    // A negative setting means the value could not be read; otherwise the number itself is shown,
    // so 0 gives "(fs.protected_hardlinks is 0)".
    case Stop::hardlinks:
      return std::string(
                 "Can't run as root here: other accounts may write this "
                 "directory, and this system lets an account link files it "
                 "neither owns nor may write (fs.protected_hardlinks ") +
             (who.hardlinks_setting < 0
                  ? std::string("cannot be read")
                  : "is " + std::to_string(who.hardlinks_setting)) +
             "): set fs.protected_hardlinks=1, or run as the account that is "
             "to own the data, in a directory no other account may write";
    // With no stop recorded, the sentence about the owner goes out alone, without advice.
    case Stop::none:
      break;
  }
  return owner;
}
