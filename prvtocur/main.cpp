// PRVTOCUR: widens the 1024-byte user records of a ZEM 1.80wb installation
// in the current directory to the 2048-byte records of version 1.81wb.
#include "banner.h"
#include "guard.h"
#include "layout.h"
#include "os.h"
#include "record.h"
#include "stream.h"
#include "swap.h"
#include "userstage.h"

// Every message of PRVTOCUR ends in one exclamation mark.
constexpr char kBang[] = "!";

// Every previous user record is kept, widened in place.
static bool widen(const unsigned char* previous, CurrentRecord& rec) {
  rec.widen(previous);
  return true;
}

int main() {
  os::init_process();
  print_banner("PRVTOCUR - Converts ZEM v1.80wb to v1.81wb");
  InStream users;
  if (!guard_installation(kBang, layout::kPrevious, users))
    return 1;
  CurrentRecord rec;
  const UserConversion widening = {
      layout::kPrevious.size,
      rec.bytes,
      &rec,
      widen,
      "\nConverting USERS.ZEM: ",
      false,  // the start line comes once both files are open
      true,   // the counter shows the index of the record just written
      kBang,
  };
  UserFiles files;
  if (run_user_stage(widening, users, &files) != UserStage::converted)
    return 1;
  // A swap that did not take place, or may not survive a power cut, is
  // no success.
  Swapped swap = swap_user_files(files);
  return swap.renamed && swap.synced ? 0 : 1;
}
