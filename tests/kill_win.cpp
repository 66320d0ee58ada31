#include <windows.h>

#include <cstdlib>

#include "kill.h"

// The exit code a test reads as "killed".
void kill_self() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}
