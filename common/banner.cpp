#include "banner.h"

#include <cstdio>

void print_banner(const char* title) {
  std::printf("\n%s\n", title);
  std::fputs("Upgrade tool for ZEM data files, rebuilt for today's systems.\n",
             stdout);
}
