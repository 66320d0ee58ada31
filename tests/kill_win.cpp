#include <windows.h>

#include <cstdlib>

#include "kill.h"

// The exit code a test reads as "killed".
void kill_self() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}

bool set_length_elsewhere(const char* path, std::uint64_t n) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(n);
  bool ok = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  return CloseHandle(h) && ok;
}
