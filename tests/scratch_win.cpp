// What the scratch helpers do differently on each system: Windows.
#include <windows.h>

#include "scratch.h"

bool make_symlink(const std::string&, const std::string&) { return false; }

void set_read_only(const std::string& path, bool on) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    return;
  a = on ? a | FILE_ATTRIBUTE_READONLY : a & ~FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path.c_str(), a);
}

bool names_match_case() { return false; }
