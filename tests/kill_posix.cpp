#include <signal.h>

#include <cstdlib>

#include "kill.h"

void kill_self() {
  raise(SIGKILL);
  std::abort();
}
