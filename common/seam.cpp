// The test seam of the platform layer, the same on every system.
#include "os.h"

namespace os {

static FaultHook fault_hook = nullptr;
static ClockHook clock_hook = nullptr;

const char* op_name(Op op) {
  static const char* const names[kOpCount] = {
      "open", "read",  "write",  "seek",   "length",
      "sync", "close", "remove", "rename", "dirsync",
  };
  return names[static_cast<int>(op)];
}

void set_fault_hook(FaultHook hook) { fault_hook = hook; }

bool fault(Op op) { return fault_hook != nullptr && fault_hook(op); }

void set_clock_hook(ClockHook hook) { clock_hook = hook; }

// Used by each system's today().
bool clock_hooked(Date* d) {
  if (clock_hook == nullptr)
    return false;
  *d = clock_hook();
  return true;
}

}  // namespace os
