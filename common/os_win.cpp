// The platform layer on Windows (Win32).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "names.h"
#include "os_sys.h"

namespace os {

static HANDLE win(Handle h) { return reinterpret_cast<HANDLE>(h); }

static Handle ours(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<Handle>(h);
}

// UTF-16 from UTF-8, and back: a name is UTF-8 inside the programs, so
// that any name the system allows can be given to zemdump.
static std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  std::wstring w(n > 0 ? n : 0, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0],
                        n);
  return w;
}

static std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 1 ? n - 1 : 0, '\0');
  if (n > 1)
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

// The rights of a run are those of the user who started it; the folder's
// permissions are the system's to keep.
RunAs sys::run_as() {
  RunAs who = {};
  DWORD n = sizeof who.name;
  if (!GetUserNameA(who.name, &n))
    std::snprintf(who.name, sizeof who.name, "%s", "this user");
  return who;
}

bool sys::act_as(const RunAs&) { return true; }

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

// False, with why for the reason.
static bool refused(const char* why) {
  sys::refuse(why);
  return false;
}

// Only "no such file" is absent: a name that cannot be looked at may
// still be a file, and a run that took it for none would replace it.
bool sys::exists(const char* name) {
  if (GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES)
    return true;
  const DWORD why = GetLastError();
  return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
}

// A handle that asks nothing of name but to know it: a file or a folder,
// shared every way, so that it stands in no one's way.
static HANDLE open_to_know(const char* name) {
  return CreateFileW(wide(name).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

static bool identity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = open_to_know(name);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

static bool same_identity(const BY_HANDLE_FILE_INFORMATION& a,
                          const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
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
static bool here(HANDLE h, const char* name) {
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
static bool hidden_link(const char* name) {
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
std::string sys::hidden_link_to(const char* name) {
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

// The lock is a named mutex for the directory's identity (its volume and
// file index), whatever path leads there (another drive letter, the short
// name, a link to the folder, subst), in the Global namespace, so that a
// run from another logon session finds it too; nothing else (Explorer
// with the folder open) holds it. It goes with the process however that
// ends. False when the directory cannot be opened.
static bool lock_name(char (&name)[96]) {
  HANDLE d = open_to_know(".");
  if (d == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(d, &info) != 0;
  CloseHandle(d);
  if (ok)
    std::snprintf(name, sizeof name, "Global\\zem-upgrade:%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
  return ok;
}

static OVERLAPPED at_lock_byte() {
  OVERLAPPED ov = {};
  ov.Offset = kLockByte;
  return ov;
}

// A shared lock of the byte, given back at once, fails only where a run
// holds its exclusive one: the one lock the look takes, for an instant.
static bool byte_locked() {
  HANDLE h =
      CreateFileA("USERS.ZEM", GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  OVERLAPPED ov = at_lock_byte();
  bool locked = false;
  if (LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    ov = at_lock_byte();
    UnlockFileEx(h, 0, 1, 0, &ov);
  } else {
    locked = GetLastError() == ERROR_LOCK_VIOLATION;
  }
  CloseHandle(h);
  return locked;
}

bool sys::upgrade_locked() {
  char name[96];
  if (lock_name(name)) {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (m != nullptr) {
      CloseHandle(m);
      return true;
    }
  }
  return byte_locked();
}

Lock sys::lock_directory() {
  char name[96];
  if (!lock_name(name))
    return Lock::unreadable;
  HANDLE m = CreateMutexA(nullptr, FALSE, name);
  if (m == nullptr)
    return Lock::unsupported;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m);
    return Lock::busy;
  }
  return Lock::held;  // until the process ends
}

// The mutex is the system's own and no other machine sees it. An exclusive
// lock of one byte is passed by a file server to all its clients, and by
// Wine to other Wine sessions and to the Linux build (as a record lock of
// the host) through a handle with write access only; a handle that reads
// still keeps out the Windows clients of a file server. The handle is the
// lock's own, shares everything (a rename through another handle goes on
// while it is open) and is kept until unlock_files (a look again, after
// USERS.ZEM was replaced, locks the new file as well).
constexpr int kMostLocks = 8;
static HANDLE lock_handles[kMostLocks] = {
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

static HANDLE open_to_lock(DWORD access) {
  return CreateFileA("USERS.ZEM", access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Lock sys::lock_file(Handle h) {
  HANDLE* keep = nullptr;
  for (HANDLE& k : lock_handles)
    if (keep == nullptr && k == INVALID_HANDLE_VALUE)
      keep = &k;
  if (keep == nullptr)
    return Lock::unsupported;
  HANDLE l = open_to_lock(GENERIC_READ | GENERIC_WRITE);
  if (l == INVALID_HANDLE_VALUE)
    l = open_to_lock(GENERIC_READ);
  if (l == INVALID_HANDLE_VALUE)
    return Lock::unsupported;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(l, &a) ||
      !GetFileInformationByHandle(win(h), &b) || !same_identity(a, b)) {
    CloseHandle(l);
    return Lock::unsupported;  // replaced meanwhile: the guard looks again
  }
  OVERLAPPED ov = at_lock_byte();
  if (!LockFileEx(l, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                  0, &ov)) {
    const DWORD e = GetLastError();
    CloseHandle(l);
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING
               ? Lock::busy
               : Lock::unsupported;
  }
  *keep = l;
  static bool registered = false;
  if (!registered)
    registered = std::atexit(unlock_files) == 0;
  return Lock::held;
}

void sys::unlock_files() {
  for (HANDLE& l : lock_handles) {
    if (l == INVALID_HANDLE_VALUE)
      continue;
    OVERLAPPED ov = at_lock_byte();
    UnlockFileEx(l, 0, 1, 0, &ov);
    CloseHandle(l);
    l = INVALID_HANDLE_VALUE;
  }
}

// The system refuses a read-only file and a directory itself; the attribute
// is tested as well, for an emulation run by a user the host does not stop.
static bool read_only(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

// Told by the read-only attribute, without an open for writing: a look
// changes nothing.
bool sys::lock_reaches_less(const char* name) { return read_only(name); }
const char kLockReachesLess[] =
    "USERS.ZEM cannot be opened for writing (read-only): the run's lock "
    "of it keeps out the Windows clients of a file server, but neither "
    "another Wine session nor the Linux build on a shared folder";

bool sys::owner_may_not_write(const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(fs::u8path(name), ec);
  return !ec && fs::is_regular_file(st) &&
         (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

static volatile LONG closing = 0;  // a close, logoff or shutdown is pending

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
    if (!passing(name) || waited >= kRetryMs || closing)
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
  if (!may_rename(from) || hidden_link(to))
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

// The file keeps its identity, its attributes and its place in the folder.
const bool sys::kWritesInPlace = true;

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

// Windows has no sticky directories: its rights are the file's own.
bool sys::kept_by_sticky(const char*) { return false; }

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
  return exists(name) && !hidden_link(name);
}

bool sys::free_space(const char* dir, std::uint64_t* bytes,
                     std::uint64_t* block) {
  ULARGE_INTEGER avail;
  DWORD sectors, sector_bytes, free_clusters, clusters;
  if (!GetDiskFreeSpaceExA(dir, &avail, nullptr, nullptr) ||
      !GetDiskFreeSpaceA(nullptr, &sectors, &sector_bytes, &free_clusters,
                         &clusters))
    return false;
  *bytes = avail.QuadPart;
  *block = static_cast<std::uint64_t>(sectors) * sector_bytes;
  return true;
}

std::uint64_t sys::allocated(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &a) ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  // The file's clusters, as the filesystem gives them.
  std::uint64_t size =
      (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  DWORD sectors, sector_bytes, free_clusters, clusters;
  if (!GetDiskFreeSpaceA(nullptr, &sectors, &sector_bytes, &free_clusters,
                         &clusters))
    return size;
  const std::uint64_t cluster =
      static_cast<std::uint64_t>(sectors) * sector_bytes;
  return cluster == 0 ? size : (size + cluster - 1) / cluster * cluster;
}

// The folder's permissions are the system's to tell at the first write.
bool sys::may_change_directory() { return true; }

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

// Windows gives no notice that comes before a writer and lets it through
// at once (an oplock answers only through an overlapped handle and a wait
// of its own): every length is asked for.
bool sys::watch(Handle) { return false; }
bool sys::unchanged_since_watch(Handle) { return false; }
void sys::unwatch(Handle) {}

bool sys::close(Handle h) { return CloseHandle(win(h)) != 0; }

static bool is_console(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0;
}

void report_broken_pipe() {}

// From the start of a run to its end, a Ctrl-C or Ctrl-Break ends it with
// STATUS_CONTROL_C_EXIT, as the system's own handler would (Wine's ends
// it with 0); at the question it is the key Ctrl-C, code 3. While held, a
// Ctrl-C or Ctrl-Break is kept for later and a close, logoff or shutdown
// waits: the system ends the process once the handler returns.
static HANDLE released = nullptr;
static HANDLE key_break = nullptr;  // a Ctrl-C or Ctrl-Break at the question
static volatile LONG holding = 0;
static volatile LONG reading_key = 0;
static volatile LONG pending_break = 0;

static BOOL WINAPI on_console_event(DWORD event) {
  const bool ctrl_c = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (holding) {
    if (ctrl_c) {
      pending_break = 1;
      return TRUE;
    }
    closing = 1;
    WaitForSingleObject(released, INFINITE);
    return FALSE;
  }
  if (!ctrl_c)
    return FALSE;
  if (reading_key) {
    SetEvent(key_break);
    return TRUE;
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

static void take_console_events() {
  if (released != nullptr)
    return;
  released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  key_break = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void sys::hold_signals() {
  take_console_events();
  ResetEvent(released);
  holding = 1;
}

// A Ctrl-C that came meanwhile ends the process as it would have.
void sys::release_signals() {
  holding = 0;
  SetEvent(released);
  if (pending_break) {
    std::fflush(stdout);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

void init_process() {
  if (is_console(GetStdHandle(STD_OUTPUT_HANDLE)))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  take_console_events();
  std::atexit(tell_console_failure);
}

// The key's first code, as MS-DOS gives it: a key without a character of
// its own (a function or cursor key) yields 0. Keys that only modify
// another (Shift, Ctrl, Alt, the locks) are no answer.
static bool first_code(const KEY_EVENT_RECORD& k, int* code) {
  if (!k.bKeyDown)
    return false;
  switch (k.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
  }
  *code = static_cast<unsigned char>(k.uChar.AsciiChar);
  return true;
}

// Ctrl-C is a key like any other: the code 3, whether the console hands
// it over as a key or, as Wine's does whatever the mode, as an event.
static constexpr int kCtrlC = 3;

static int console_key(HANDLE in) {
  DWORD saved;
  GetConsoleMode(in, &saved);
  // No line input and no echo.
  SetConsoleMode(in, 0);
  int code = -1;
  for (;;) {
    HANDLE either[] = {in, key_break};
    DWORD w = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0 + 1) {
      code = kCtrlC;
      break;
    }
    INPUT_RECORD rec;
    DWORD n = 0;
    if (w != WAIT_OBJECT_0 || !ReadConsoleInputA(in, &rec, 1, &n) || n == 0)
      break;
    if (rec.EventType == KEY_EVENT && first_code(rec.Event.KeyEvent, &code))
      break;
  }
  // What was typed with the answer ("no" and Enter) is no command for the
  // shell.
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, saved);
  return code;
}

// The question is on the console from the moment it is printed: a Ctrl-C
// from then on is its answer.
int sys::read_key() {
  take_console_events();
  ResetEvent(key_break);
  reading_key = 1;
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    int code = console_key(in);
    reading_key = 0;
    return code;
  }
  // A key through a pipe is the pipe's next byte; a Ctrl-C at the console
  // meanwhile ends the run.
  reading_key = 0;
  if (WaitForSingleObject(key_break, 0) == WAIT_OBJECT_0)
    ExitProcess(STATUS_CONTROL_C_EXIT);
  unsigned char c;
  DWORD n = 0;
  if (!ReadFile(in, &c, 1, &n, nullptr) || n != 1)
    return -1;
  return c;
}

const char kFinishSwap[] = "ren USERS.NEW USERS.ZEM";
const char kRenameCommand[] = "ren %s %s";
const char kWritableCommand[] = "attrib -r %s";
// ren refuses, and says so, where its target exists.
const char kWayBack[] = "ren USERS.ZEM USERS.181 && ren USERS.OLD USERS.ZEM";

bool is_help_switch(const char* arg) { return std::strcmp(arg, "/?") == 0; }

unsigned long sys::process_id() {
  return static_cast<unsigned long>(GetCurrentProcessId());
}

Date sys::today() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Date{t.wYear, t.wMonth, t.wDay};
}

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (w == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; i++)
    args.push_back(utf8(w[i]));
  LocalFree(w);
  return args;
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

std::string sys::current_directory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0)
    return "";
  std::wstring w(n, L'\0');
  DWORD got = GetCurrentDirectoryW(n, &w[0]);
  if (got == 0 || got >= n)
    return "";
  w.resize(got);
  return utf8(w.c_str());
}

bool write_text(std::FILE* stream, const char* text, std::size_t size) {
  HANDLE h =
      GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(h, &mode)) {
    (void)std::fwrite(text, 1, size, stream);
    return true;
  }
  // The console shows characters, not the bytes of a code page: what the
  // stream holds goes first, then the text as UTF-16.
  std::fflush(stream);
  const std::wstring w = wide(std::string(text, size));
  for (std::size_t at = 0; at < w.size();) {
    DWORD n = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(w.size() - at, 4096));
    if (!WriteConsoleW(h, w.data() + at, want, &n, nullptr) || n == 0)
      return false;
    at += n;
  }
  return true;
}

bool code_page(int number, char32_t chars[256]) {
  if (number <= 0 || !IsValidCodePage(static_cast<UINT>(number)))
    return false;
  for (int b = 0; b < 256; b++) {
    const char in = static_cast<char>(b);
    wchar_t out[4];
    int n = MultiByteToWideChar(static_cast<UINT>(number), MB_ERR_INVALID_CHARS,
                                &in, 1, out, 4);
    // Some code pages take no flags at all.
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
      n = MultiByteToWideChar(static_cast<UINT>(number), 0, &in, 1, out, 4);
    chars[b] = n == 1 && (out[0] < 0xd800 || out[0] > 0xdfff)
                   ? static_cast<char32_t>(out[0])
                   : kNoChar;
  }
  return true;
}

}  // namespace os
