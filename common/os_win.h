// What the Windows files of the platform layer (os_win_*.cpp) share:
// handles and names in the system's terms, and a file's identity. Seen by
// those files alone.
#pragma once

#include <windows.h>

#include <string>

#include "names.h"
#include "os_sys.h"

namespace os {

inline HANDLE win(Handle h) { return reinterpret_cast<HANDLE>(h); }

inline Handle ours(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<Handle>(h);
}

// UTF-16 from UTF-8, and back: a name is UTF-8 inside the programs, so
// that any name the system allows can be given to zemdump.
inline std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  std::wstring w(n > 0 ? n : 0, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0],
                        n);
  return w;
}

inline std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 1 ? n - 1 : 0, '\0');
  if (n > 1)
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

// False, with why for the reason.
inline bool refused(const char* why) {
  sys::refuse(why);
  return false;
}

// A handle that asks nothing of name but to know it: a file or a folder,
// shared every way, so that it stands in no one's way.
inline HANDLE open_to_know(const char* name) {
  return CreateFileW(wide(name).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

inline bool identity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = open_to_know(name);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

inline bool same_identity(const BY_HANDLE_FILE_INFORMATION& a,
                          const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The system refuses a read-only file and a directory itself; the attribute
// is tested as well, for an emulation run by a user the host does not stop.
inline bool read_only(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

// Whether the file open as h is name in its folder itself, not a file
// that a link of that name leads to. True where the system cannot tell
// (os_win_names.cpp).
bool here(HANDLE h, const char* name);

// Whether name is a link that the filesystem does not flag as one.
bool hidden_link(const char* name);

// Whether the console has told the process to end: a close, a logoff or
// a shutdown is pending (os_win_console.cpp).
bool process_closing();

}  // namespace os
