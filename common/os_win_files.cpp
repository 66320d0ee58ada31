// The platform layer on Windows: files and their I/O (opens, reads and
// writes; a new file takes the folder's own permissions).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os_win.h"

namespace os {

Failure sys::failure() {
  const DWORD e = GetLastError();
  return Failure{e == 0 ? 5 /* EIO */ : 0, e, nullptr};
}

std::string sys::system_words(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0,
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? utf8(text) : "";
  if (text != nullptr)
    LocalFree(text);
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  if (words.empty())
    words = "error " + std::to_string(code);
  return words;
}

// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND are Windows' ENOENT and
// ENOTDIR.
bool sys::is_absence(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Failure sys::failure_of(int error) {
  switch (error) {
    case ENOENT:
      return Failure{0, ERROR_FILE_NOT_FOUND, nullptr};
    case EACCES:
      return Failure{0, ERROR_ACCESS_DENIED, nullptr};
    case EEXIST:
      return Failure{0, ERROR_FILE_EXISTS, nullptr};
    case ENOSPC:
      return Failure{0, ERROR_DISK_FULL, nullptr};
    default:
      return Failure{error, 0, nullptr};
  }
}

// Only a file on a disk is opened: never a directory, a pipe or a device.
static bool disk_file(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(h) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(h, info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Full sharing: a reader (zemdump in a pipe, say) never stands in the way
// of a rename of the swap.
Handle sys::open_read(const char* name) {
  HANDLE h =
      CreateFileW(wide(name).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The system denies a directory as it would a file of another's: the
    // name's attributes tell which it is.
    const DWORD e = GetLastError();
    const DWORD a = GetFileAttributesW(wide(name).c_str());
    if (e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
        (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
      sys::refuse(msg::kWhyDirectory);
    SetLastError(e);
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!disk_file(h, &info)) {
    sys::refuse(GetFileType(h) == FILE_TYPE_DISK ? msg::kWhyDirectory
                                                 : msg::kWhySpecial);
    CloseHandle(h);
    return kNoFile;
  }
  return ours(h);
}

// The system keeps no access time worth keeping on its own disks.
Handle sys::open_read_untouched(const char* name) {
  return sys::open_read(name);
}

// A symbolic link or junction, whose target may lie anywhere.
static bool reparse_point(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the file of info is the one that any name of others leads to.
static bool one_of(const BY_HANDLE_FILE_INFORMATION& info,
                   const char* const* others) {
  for (; others != nullptr && *others != nullptr; others++) {
    BY_HANDLE_FILE_INFORMATION o;
    if (identity(*others, &o) && same_identity(info, o))
      return true;
  }
  return false;
}

// The file keeps its identity, its attributes and its place in the folder,
// whatever the folder allows: open_write never removes it.
bool sys::writes_in_place(bool) { return true; }

Handle sys::open_write(const char* name, bool* created,
                       const char* const* others) {
  *created = false;
  // A read-only file, a link or a directory is refused before anything
  // changes; only then is the file cut to zero length.
  if (read_only(name)) {
    sys::refuse(msg::kWhyReadOnly);
    return kNoFile;
  }
  if (reparse_point(name) || hidden_link(name)) {
    sys::refuse(msg::kWhySymlink);
    return kNoFile;
  }
  if (const DWORD a = GetFileAttributesA(name);
      a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    sys::refuse(msg::kWhyDirectory);
    return kNoFile;
  }
  // A new file only where there was none: a link that leads nowhere, which
  // Wine does not show, is never followed to make a file elsewhere.
  const bool fresh = !exists(name);
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         fresh ? CREATE_NEW : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A file the run holds open under another name cannot be shared: the
    // system's words would hide why.
    const DWORD e = GetLastError();
    BY_HANDLE_FILE_INFORMATION was;
    if (e == ERROR_SHARING_VIOLATION && identity(name, &was))
      sys::refuse(was.nNumberOfLinks > 1 ? msg::kWhySecondLink
                  : one_of(was, others)  ? msg::kWhyInput
                                         : nullptr);
    // A name that was not there and is: a link that leads nowhere, which
    // Wine does not show.
    if (fresh && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS))
      sys::refuse(msg::kWhySymlink);
    SetLastError(e);
    return kNoFile;
  }
  *created = fresh;
  BY_HANDLE_FILE_INFORMATION info;
  // A second hard link would carry what is written to another name, and
  // an input reached through a link the filesystem does not flag would be
  // emptied while it is read: both are refused before the file is cut, as
  // is a file that a link put in the name's place meanwhile leads to.
  bool ok = disk_file(h, &info) || refused(msg::kWhySpecial);
  ok = ok && (info.nNumberOfLinks <= 1 || refused(msg::kWhySecondLink));
  ok = ok && (!one_of(info, others) || refused(msg::kWhyInput));
  if (!ok || !here(h, name) || !SetEndOfFile(h)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    if (*created)
      (void)DeleteFileA(name);
    *created = false;
    return kNoFile;
  }
  return ours(h);
}

Handle sys::create_new(const char* name) {
  if (exists(name)) {
    sys::refuse(msg::kWhyTaken);
    return kNoFile;
  }
  HANDLE h = CreateFileA(
      name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A link Wine does not show is there all the same.
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
      sys::refuse(msg::kWhyTaken);
    SetLastError(e);
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!disk_file(h, &info) || !here(h, name)) {
    CloseHandle(h);
    (void)DeleteFileA(name);
    return kNoFile;
  }
  return ours(h);
}

bool sys::same_open_file(Handle a, Handle b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return GetFileInformationByHandle(win(a), &ia) &&
         GetFileInformationByHandle(win(b), &ib) && same_identity(ia, ib);
}

bool sys::may_write(const char* name) {
  DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refused(msg::kWhyDirectory);
  if ((a & FILE_ATTRIBUTE_READONLY) != 0)
    return refused(msg::kWhyReadOnly);
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || hidden_link(name))
    return refused(msg::kWhySymlink);
  BY_HANDLE_FILE_INFORMATION info;
  return identity(name, &info) &&
         (info.nNumberOfLinks <= 1 || refused(msg::kWhySecondLink));
}

// A new file takes the directory's own permissions, as every file there.
bool sys::mode_of(Handle, FileMode*) { return false; }
bool sys::mode_of_name(const char*, FileMode*) { return false; }
bool sys::give_mode(Handle, const FileMode&) { return true; }
bool sys::copy_mode(Handle, Handle) { return true; }

long sys::read(Handle h, void* buf, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(win(h), buf, static_cast<DWORD>(size), &got, nullptr))
    return -1;
  return static_cast<long>(got);
}

bool sys::write(Handle h, const void* buf, std::size_t size) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(win(h), p, static_cast<DWORD>(size), &done, nullptr) ||
        done == 0)
      return false;
    p += done;
    size -= done;
  }
  return true;
}

bool sys::seek(Handle h, std::uint32_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(win(h), to, nullptr, FILE_BEGIN) != 0;
}

bool sys::length(Handle h, std::int64_t* len) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(win(h), &size))
    return false;
  *len = size.QuadPart;
  return true;
}

bool sys::sync(Handle h) { return FlushFileBuffers(win(h)) != 0; }

bool sys::close(Handle h) { return CloseHandle(win(h)) != 0; }

}  // namespace os
