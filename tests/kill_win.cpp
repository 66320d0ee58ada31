/*
 * Ends the calling process with a fixed exit code and resizes files through a handle of its own.
 * Growing appends the file's own bytes first; setting the end of file then does the cutting.
 */
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "kill.h"

// The exit code a test reads as "killed".
void kill_self() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}

bool resize_elsewhere(const char* path, std::uint64_t n) {
  HANDLE h =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(h, &size) != 0;
  auto have = static_cast<std::uint64_t>(size.QuadPart);
  char buf[4096];
  // Skipped when cutting. An empty file cannot grow, as its first read gives no bytes.
  for (std::uint64_t from = 0; ok && have < n;) {
    DWORD want =
        static_cast<DWORD>(n - have < sizeof buf ? n - have : sizeof buf);
    DWORD got = 0, put = 0;
    // The handle is synchronous; OVERLAPPED merely passes the 64-bit offset in two halves.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    ok = ReadFile(h, buf, want, &got, &at) && got > 0;
    OVERLAPPED end = {};
    end.Offset = static_cast<DWORD>(have);
    end.OffsetHigh = static_cast<DWORD>(have >> 32);
    ok = ok && WriteFile(h, buf, got, &put, &end) && put == got;
    from += got;
    have += got;
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(n);
  ok = ok && SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  // CloseHandle comes first, so the handle is closed even after a failure.
  return CloseHandle(h) && ok;
}
