// What the scratch helpers do differently on each system: Windows.
#include <windows.h>

#include <cstdlib>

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

std::vector<std::string> other_paths(const std::string& dir) {
  std::vector<std::string> paths;
  char full[MAX_PATH], s[MAX_PATH];
  if (GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr) == 0)
    return paths;
  DWORD n = GetShortPathNameA(full, s, sizeof s);
  if (n > 0 && n < sizeof s && std::string(s) != full)
    paths.push_back(s);
  std::string lower = full;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  paths.push_back(lower);
  // Under Wine the C: drive is a folder of the prefix, which Z: reaches
  // as well.
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && (full[0] == 'C' || full[0] == 'c') &&
      full[1] == ':') {
    std::string z = std::string("Z:") + prefix + "/drive_c" + (full + 2);
    for (char& c : z)
      if (c == '/')
        c = '\\';
    paths.push_back(z);
  }
  return paths;
}

Hold::Hold(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE)
    handle_ = h;
}

void Hold::release() {
  if (handle_ != nullptr)
    CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool make_hardlink(const std::string& target, const std::string& link) {
  return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) != 0;
}

bool make_fifo(const std::string&) { return false; }

int file_mode(const std::string&) { return -1; }

bool give_away(const std::string&, int) { return false; }

bool given_away(const std::string&) { return false; }

std::string file_times(const std::string&) { return ""; }

bool watches_writers() { return false; }
