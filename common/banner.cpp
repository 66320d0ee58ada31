#include "banner.h"

#include <cstdio>

void print_banner(const char* title) {
  std::printf("\n%s\n", title);
  // The version in every log of a run says which build made it.
  std::fputs("zem-upgrade " ZEM_VERSION ": upgrade tool for ZEM data files.\n",
             stdout);
}
