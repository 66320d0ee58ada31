// PRVTOCUR's stages in their order.
#include "banner.h"
#include "guard.h"
#include "layout.h"
#include "names.h"
#include "os.h"
#include "proof.h"
#include "prvtocur.h"
#include "stream.h"
#include "swap.h"
#include "upgraders.h"
#include "userstage.h"

int prvtocur_program(bool told) {
  print_banner(kPrvtocur.title);
  InStream users;
  // USERS.ZEM may be an upgrade by this program's widening; OLDTOCUR's
  // own upgrade is told by its marks and records.
  static const Conversion* const made_by[] = {&kWidening, nullptr};
  if (!guard_installation(kPrvtocur, users, told, made_by))
    return 1;
  UserFiles files;
  if (run_user_stage(kPreviousUsers, users, &files,
                     {kPrvtocur.reads, told, made_by}) != UserStage::converted)
    return 1;
  // A swap that did not take place, or may not survive a power cut, is
  // no success.
  Swapped swap = swap_user_files(files);
  return swap.renamed && swap.synced ? 0 : 1;
}
