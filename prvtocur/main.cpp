// PRVTOCUR: widens the 1024-byte user records of a ZEM 1.80wb installation
// in the current directory to the 2048-byte records of version 1.81wb.
#include "banner.h"
#include "layout.h"
#include "os.h"
#include "record.h"
#include "swap.h"
#include "userstage.h"

// Every previous user record is kept, widened in place.
static bool widen(const unsigned char* previous, CurrentRecord& rec) {
  rec.widen(previous);
  return true;
}

int main() {
  os::init_process();
  print_banner("PRVTOCUR - Converts ZEM v1.80wb to v1.81wb");
  CurrentRecord rec;
  const UserConversion users = {
      layout::kPrevious.size,
      rec.bytes,
      &rec,
      widen,
      "\nConverting USERS.ZEM: ",
      false,  // the start line comes once both files are open
      true,   // the counter shows the index of the record just written
      "!",
      UserStage::failed,
  };
  if (run_user_stage(users) != UserStage::converted)
    return 1;
  // A failed rename is shown as "Can't do!" and leaves the status 0; a
  // swap that may not survive a power cut is reported through it.
  return swap_user_files().synced ? 0 : 1;
}
