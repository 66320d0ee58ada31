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

bool make_hardlink(const std::string& target, const std::string& link) {
  return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) != 0;
}

bool make_fifo(const std::string&) { return false; }

int file_mode(const std::string&) { return -1; }

bool give_away(const std::string&, int) { return false; }

bool given_away(const std::string&) { return false; }

std::string file_times(const std::string&) { return ""; }
