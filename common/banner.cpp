#include "banner.h"

#include "message.h"

void print_banner(const char* title) {
  put_f("\n%s\n", title);
  // The version in every log of a run says which build made it.
  put("zem-upgrade " ZEM_VERSION ": upgrade tool for ZEM data files.\n");
}
