// OLDTOCUR's stages in their order.
#include "banner.h"
#include "catalogue.h"
#include "guard.h"
#include "layout.h"
#include "message.h"
#include "names.h"
#include "oldtocur.h"
#include "os.h"
#include "stream.h"
#include "swap.h"
#include "users.h"

// Only "Y" or "y" lets the catalogue stage overwrite an existing
// ACTIONS.ZEM; any other key, or none at all, keeps it.
static bool may_build_catalogue() {
  if (!os::exists(names::kActions))
    return true;
  put(msg::kQuestion);
  int key = os::read_key();
  if (key >= 'a' && key <= 'z')
    key -= 'a' - 'A';
  if (key >= 0)
    put_char(key);
  put_char('\n');
  if (key == 'Y')
    return true;
  put_char('\n');
  return false;
}

int oldtocur_program(bool told) {
  print_banner(kOldtocur.title);
  InStream users;
  // USERS.ZEM may be an upgrade made by either program.
  static const Conversion* const made_by[] = {&kOldConversion, &kWidening,
                                              nullptr};
  if (!guard_installation(kOldtocur, users, told, made_by))
    return 1;
  // A catalogue the stage began and did not finish is no upgrade: ZEM
  // would start without its actions. Skipped by the answer, it is kept.
  bool catalogue_whole = true;
  if (may_build_catalogue())
    catalogue_whole = build_catalogue(users);
  // A user file that cannot be opened is no upgrade either: status 1.
  UserFiles files;
  if (run_user_stage(kOldUsers, users, &files,
                     {kOldtocur.reads, told, made_by}) != UserStage::converted)
    return 1;
  // A swap that did not take place, or may not survive a power cut, is
  // no success.
  Swapped swap = swap_user_files(files);
  return swap.renamed && swap.synced && catalogue_whole ? 0 : 1;
}
