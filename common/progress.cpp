#include "progress.h"

#include <cstdio>

void progress_start(const char* label) { std::printf("%s%-5i", label, 0); }

void progress_step(long count) { std::printf("\b\b\b\b\b%-5li", count); }

void progress_end(long count, const char* text) {
  std::printf("\b\b\b\b\b%li%s", count, text);
}
