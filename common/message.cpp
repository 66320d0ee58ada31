#include "message.h"

#include <cstdarg>
#include <cstdio>

void say(const char* bang, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::putchar('\n');
  std::vprintf(format, args);
  std::printf("%s\n\n", bang);
  va_end(args);
}
