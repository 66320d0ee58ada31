// The platform layer on Windows (Win32).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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
RunAs run_as() {
  RunAs who = {};
  DWORD n = sizeof who.name;
  if (!GetUserNameA(who.name, &n))
    std::snprintf(who.name, sizeof who.name, "%s", "this user");
  return who;
}

bool act_as(const RunAs&) { return true; }

bool exists(const char* name) {
  return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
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

bool same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identity(a, &ia) && identity(b, &ib) && same_identity(ia, ib);
}

bool is_file(Handle h, const char* name) {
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

bool upgrade_locked() {
  char name[96];
  if (!lock_name(name))
    return false;
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (m == nullptr)
    return false;
  CloseHandle(m);
  return true;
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

// A handle kept open to the end would make the swap's rename fail: the
// mutex of the directory is the one lock here.
Lock sys::lock_file(Handle) { return Lock::unsupported; }

// The system refuses a read-only file and a directory itself; the attribute
// is tested as well, for an emulation run by a user the host does not stop.
static bool read_only(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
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
  char aside[MAX_PATH];
  std::snprintf(aside, sizeof aside, "%s.%lu.del", name,
                static_cast<unsigned long>(GetCurrentProcessId()));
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
  if (exists(to) || !may_rename(from))
    return false;
  return with_retries(
      from, [&] { return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0; });
}

bool sys::rename_replacing(const char* from, const char* to) {
  if (!may_rename(from) || hidden_link(to))
    return false;
  return MoveFileExA(from, to,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
  if (h == INVALID_HANDLE_VALUE)
    return kNoFile;
  BY_HANDLE_FILE_INFORMATION info;
  if (!disk_file(h, &info)) {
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

Handle sys::open_write(const char* name, bool* created,
                       const char* const* others) {
  *created = false;
  // A read-only file, a link or a directory is refused before anything
  // changes; only then is the file cut to zero length.
  if (read_only(name) || reparse_point(name) || hidden_link(name))
    return kNoFile;
  // A new file only where there was none: a link that leads nowhere, which
  // Wine does not show, is never followed to make a file elsewhere.
  const bool fresh = !exists(name);
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         fresh ? CREATE_NEW : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return kNoFile;
  *created = fresh;
  BY_HANDLE_FILE_INFORMATION info;
  // A second hard link would carry what is written to another name, and
  // an input reached through a link the filesystem does not flag would be
  // emptied while it is read: both are refused before the file is cut, as
  // is a file that a link put in the name's place meanwhile leads to.
  if (!disk_file(h, &info) || info.nNumberOfLinks > 1 || one_of(info, others) ||
      !here(h, name) || !SetEndOfFile(h)) {
    CloseHandle(h);
    if (*created)
      (void)DeleteFileA(name);
    *created = false;
    return kNoFile;
  }
  return ours(h);
}

bool may_write(const char* name) {
  DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  if ((a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT |
            FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      hidden_link(name))
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  return identity(name, &info) && info.nNumberOfLinks <= 1;
}

bool may_remove(const char* name) {
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         !hidden_link(name);
}

bool may_rename(const char* name) { return exists(name) && !hidden_link(name); }

bool free_space(const char* dir, std::uint64_t* bytes, std::uint64_t* block) {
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

std::uint64_t allocated(const char* name) {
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
bool may_change_directory() { return true; }

// A new file takes the directory's own permissions, as every file there.
bool sys::copy_mode(Handle, Handle) { return true; }
bool sys::copy_mode_of(Handle, const char*) { return true; }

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

// While held, a Ctrl-C or Ctrl-Break is kept for later and a close, logoff
// or shutdown waits: the system ends the process once the handler
// returns.
static HANDLE released = nullptr;
static volatile LONG holding = 0;
static volatile LONG pending_break = 0;

static BOOL WINAPI hold_event(DWORD event) {
  if (!holding)
    return FALSE;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    pending_break = 1;
    return TRUE;
  }
  closing = 1;
  WaitForSingleObject(released, INFINITE);
  return FALSE;
}

void hold_signals() {
  if (released == nullptr) {
    released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(hold_event, TRUE);
  }
  ResetEvent(released);
  holding = 1;
}

// A Ctrl-C that came meanwhile ends the process as it would have.
void release_signals() {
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

static int console_key(HANDLE in) {
  DWORD saved;
  GetConsoleMode(in, &saved);
  // No line input, no echo, and Ctrl-C a key like any other.
  SetConsoleMode(in, 0);
  int code = -1;
  for (;;) {
    INPUT_RECORD rec;
    DWORD n = 0;
    if (!ReadConsoleInputA(in, &rec, 1, &n) || n == 0)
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

int read_key() {
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in))
    return console_key(in);
  unsigned char c;
  DWORD n = 0;
  if (!ReadFile(in, &c, 1, &n, nullptr) || n != 1)
    return -1;
  return c;
}

const char kFinishSwap[] = "ren USERS.NEW USERS.ZEM";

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

std::string current_directory() {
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
