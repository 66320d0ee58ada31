// The platform layer on Windows: names, pins and renames (what a name is,
// a link the filesystem hides, removals and renames tried again while a
// scanner holds the file, pins that keep a file by its identity).
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os_win.h"

namespace os {

// Only "no such file" is absent: a name that cannot be looked at may
// still be a file, and a run that took it for none would replace it.
bool sys::exists(const char* name) {
  if (GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES)
    return true;
  const DWORD why = GetLastError();
  return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
}

// The path of the file open as h, every link on the way resolved; ""
// when the system cannot tell.
static std::string final_path_of(HANDLE h) {
  char buf[4 * MAX_PATH];
  DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, 0);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : "";
}

static std::string final_path(const char* name) {
  HANDLE h = open_to_know(name);
  if (h == INVALID_HANDLE_VALUE)
    return "";
  std::string path = final_path_of(h);
  CloseHandle(h);
  return path;
}

static bool same_path(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(std::wstring(a.begin(), a.end()).c_str(),
                              static_cast<int>(a.size()),
                              std::wstring(b.begin(), b.end()).c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the file open as h is name in its folder itself, not a file
// that a link of that name leads to. True where the system cannot tell.
bool here(HANDLE h, const char* name) {
  const std::string n = name;
  const std::size_t cut = n.find_last_of("\\/");
  const std::string leaf = cut == std::string::npos ? n : n.substr(cut + 1);
  std::string file = final_path_of(h);
  std::string folder =
      final_path(cut == std::string::npos ? "." : n.substr(0, cut + 1).c_str());
  if (file.empty() || folder.empty())
    return true;
  if (folder.back() != '\\')
    folder += '\\';
  return same_path(file, folder + leaf);
}

// A link that the filesystem does not flag as one: Wine shows a symbolic
// link of its host as the file it leads to, and a deletion or a rename of
// that name deletes or moves the file it leads to, wherever that is.
bool hidden_link(const char* name) {
  DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  HANDLE h = open_to_know(name);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool elsewhere = !here(h, name);
  CloseHandle(h);
  return elsewhere;
}

// Such a link leads by its name, wherever that name is moved meanwhile:
// the host follows it anew at each open.
// A link the filesystem flags (a symbolic link, in Windows' own terms)
// leads where it says; one it hides, to where the system finds the file.
std::string sys::link_target(const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = fs::u8path(name);
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    const fs::path to = fs::read_symlink(p, ec);
    return ec ? "" : to.u8string();
  }
  if (!hidden_link(name))
    return "";
  const std::string file = final_path(name);
  std::string folder = final_path(".");
  const std::size_t cut = file.find_last_of('\\');
  if (file.empty() || folder.empty() || cut == std::string::npos)
    return "";
  if (folder.back() != '\\')
    folder += '\\';
  return same_path(file.substr(0, cut + 1), folder) ? file.substr(cut + 1) : "";
}

bool sys::same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identity(a, &ia) && identity(b, &ib) && same_identity(ia, ib);
}

bool sys::is_file(Handle h, const char* name) {
  BY_HANDLE_FILE_INFORMATION ih, in;
  return GetFileInformationByHandle(win(h), &ih) && identity(name, &in) &&
         same_identity(ih, in);
}

bool sys::owner_may_not_write(const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(fs::u8path(name), ec);
  return !ec && fs::is_regular_file(st) &&
         (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// A scanner or an indexer that holds a file just written lets go soon: a
// failure of that kind is tried again, for a bounded time, and never once
// the system is ending the process.
static bool passing(const char* name) {
  DWORD e = GetLastError();
  return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
         (e == ERROR_ACCESS_DENIED && !read_only(name));
}

constexpr DWORD kRetryMs = 5000;
constexpr DWORD kRetryStepMs = 50;

template <typename Step>
static bool with_retries(const char* name, Step step) {
  for (DWORD waited = 0;; waited += kRetryStepMs) {
    if (step())
      return true;
    if (!passing(name) || waited >= kRetryMs || process_closing())
      return false;
    Sleep(kRetryStepMs);
  }
}

// A file deleted while another process holds it keeps its name until it
// is closed (Wine, FAT, Windows before 10 1903): it is renamed aside
// first, so that its name is free at once, and put back if the deletion
// fails.
bool sys::remove(const char* name) {
  if (!may_remove(name))
    return false;
  const std::string moved = aside_name(name, false);
  const char* aside = moved.c_str();
  if (!with_retries(name, [&] { return MoveFileExA(name, aside, 0) != 0; }))
    return false;
  if (with_retries(aside, [&] { return DeleteFileA(aside) != 0; }))
    return true;
  (void)MoveFileExA(aside, name, 0);
  return false;
}

// Without MOVEFILE_REPLACE_EXISTING the system never replaces, so there is
// no other way to take; the test before it refuses a rename onto the same
// name as well, as MS-DOS does.
bool sys::rename_noreplace(const char* from, const char* to, bool) {
  if (exists(to)) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (!may_rename(from))
    return !exists(from) ? false : refused(msg::kWhySymlink);
  return with_retries(
      from, [&] { return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0; });
}

bool sys::rename_replacing(const char* from, const char* to) {
  if (!exists(from) || hidden_link(from) || hidden_link(to))
    return false;
  return MoveFileExA(from, to,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// --- Pins ------------------------------------------------------------------

// The volume each pin was on when it was made: Wine tells a volume serial
// of 0 through a handle whose file has since been renamed by another.
struct PinnedOn {
  Handle pin = kNoFile;
  DWORD volume = 0;
};
constexpr int kMostPins = 8;
static PinnedOn pinned_on[kMostPins];

static void remember_volume(Handle p, DWORD volume) {
  for (PinnedOn& o : pinned_on)
    if (o.pin == kNoFile) {
      o = {p, volume};
      return;
    }
}

// A pin asks for no access at all and shares everything, as open_to_know:
// it follows a link to the file itself.
Handle sys::pin(Handle h, const char* name) {
  HANDLE p = open_to_know(name);
  if (p == INVALID_HANDLE_VALUE)
    return kNoFile;
  BY_HANDLE_FILE_INFORMATION ip, ih;
  if (!GetFileInformationByHandle(p, &ip) ||
      !GetFileInformationByHandle(win(h), &ih) || !same_identity(ip, ih) ||
      (ip.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(p);
    return kNoFile;
  }
  const Handle pinned = ours(p);
  remember_volume(pinned, ip.dwVolumeSerialNumber);
  return pinned;
}

// Both asked now: FAT derives a file's index from its directory entry, so
// a value kept from earlier could name another file; only a volume that
// the handle no longer tells is taken as it was.
static bool pinned_file(const BY_HANDLE_FILE_INFORMATION& info, Handle p) {
  BY_HANDLE_FILE_INFORMATION ip;
  if (!GetFileInformationByHandle(win(p), &ip))
    return false;
  for (const PinnedOn& o : pinned_on)
    if (o.pin == p && ip.dwVolumeSerialNumber == 0)
      ip.dwVolumeSerialNumber = o.volume;
  return same_identity(info, ip);
}

bool sys::is_pinned(const char* name, Handle p) {
  BY_HANDLE_FILE_INFORMATION in;
  return identity(name, &in) && pinned_file(in, p);
}

void sys::unpin(Handle p) {
  for (PinnedOn& o : pinned_on)
    if (o.pin == p)
      o = PinnedOn{};
  CloseHandle(win(p));
}

// The handle through which a step renames or deletes name itself (a link,
// not what it leads to), and through which it checks the file first: what
// it checks is what it moves. Each rename is as durable as one of
// MOVEFILE_WRITE_THROUGH.
static HANDLE open_to_move(const char* name) {
  return CreateFileA(name, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH,
                     nullptr);
}

// The file that the handle of name stands for: a link's own target.
static bool moved_file(HANDLE h, const char* name,
                       BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(h, info))
    return false;
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return true;
  return identity(name, info);
}

// Renames the file of h to the plain name to, in its own folder.
static bool rename_handle(HANDLE h, const char* to, bool replace) {
  wchar_t wide[MAX_PATH];
  const int n = MultiByteToWideChar(CP_ACP, 0, to, -1, wide, MAX_PATH);
  if (n <= 1)
    return false;
  const DWORD bytes = static_cast<DWORD>((n - 1) * sizeof(wchar_t));
  alignas(FILE_RENAME_INFO) unsigned char
      buf[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf);
  std::memset(buf, 0, sizeof buf);
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = bytes;
  std::memcpy(info->FileName, wide, bytes);
  return SetFileInformationByHandle(h, FileRenameInfo, info,
                                    static_cast<DWORD>(sizeof buf)) != 0;
}

bool sys::rename_pinned(const char* from, const char* to, Handle p,
                        bool replace, bool) {
  if (!replace && exists(to)) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (replace && hidden_link(to))
    return refused(msg::kWhySymlink);
  if (!may_rename(from)) {
    if (!exists(from)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    return refused(msg::kWhySymlink);
  }
  return with_retries(from, [&] {
    HANDLE h = open_to_move(from);
    if (h == INVALID_HANDLE_VALUE)
      return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = moved_file(h, from, &info) && pinned_file(info, p) &&
              rename_handle(h, to, replace);
    const DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    return ok;
  });
}

// remove_unpinned: checked and deleted through one handle, so that the check
// and the deletion act on one file.
//
// As remove: renamed aside first, then deleted, through the one handle
// that was checked against the pins.
bool sys::remove_checked(const char* name, const Handle* pins, int n, bool keep,
                         Kept* kept) {
  if (!may_remove(name))
    return false;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!with_retries(name, [&] {
        h = open_to_move(name);
        return h != INVALID_HANDLE_VALUE;
      }))
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool one = false, known = moved_file(h, name, &info);
  for (int i = 0; known && i < n; i++)
    one = one || (pins[i] != kNoFile && pinned_file(info, pins[i]));
  if (kept != nullptr && known && one && keep)
    kept->pinned = true;
  const std::string aside = aside_name(name, false);
  FILE_DISPOSITION_INFO gone = {TRUE};
  bool ok = known && one != keep && rename_handle(h, aside.c_str(), false);
  if (ok &&
      !SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)) {
    (void)rename_handle(h, name, false);
    ok = false;
  }
  CloseHandle(h);
  return ok;
}

// MOVEFILE_WRITE_THROUGH has already made each rename durable.
bool sys::sync_dir(const char*) { return true; }

// Windows has no sticky directories: its rights are the file's own.
bool sys::kept_by_sticky(const char*) { return false; }

// Nor flags of the kernel's beyond the read-only mark, which the file's
// own checks tell, nor the rules of Linux's fs.protected_* settings.
bool sys::kept_by_flags(const char*) { return false; }
bool sys::refused_by_protected_regular(const char*) { return false; }
bool sys::refused_by_protected_hardlinks(const char*) { return false; }
bool sys::refused_by_protected_symlinks(const char*) { return false; }

// Not a link that the system would follow to delete the file it leads to, as
// Wine does with a link of its host's.
bool sys::may_remove(const char* name) {
  DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES)
    return false;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refused(msg::kWhyDirectory);
  if ((a & FILE_ATTRIBUTE_READONLY) != 0)
    return refused(msg::kWhyReadOnly);
  return !hidden_link(name) || refused(msg::kWhySymlink);
}

bool sys::may_rename(const char* name) {
  return exists(name) && (!hidden_link(name) || refused(msg::kWhySymlink));
}

// Windows keeps no access time of a directory that a listing changes.
bool sys::names_untouched(std::vector<std::string>* names) {
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW(L"*", &f);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  do
    names->push_back(utf8(f.cFileName));
  while (FindNextFileW(h, &f));
  FindClose(h);
  return true;
}

}  // namespace os
