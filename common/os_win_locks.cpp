// The platform layer on Windows: locks, the free space, and the watch
// that Windows does not give.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "os_win.h"

namespace os {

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

// A file that cannot be opened for writing: its lock keeps out the Windows
// clients of a file server, but neither another Wine session nor the Linux
// build.
//
// Told by the read-only attribute, without an open for writing: a look
// changes nothing.
bool sys::lock_reaches_less(const char* name) { return read_only(name); }
const char kLockReachesLess[] =
    "USERS.ZEM cannot be opened for writing (read-only): the run's lock "
    "of it keeps out the Windows clients of a file server, but neither "
    "another Wine session nor the Linux build on a shared folder";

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

// Windows gives no notice that comes before a writer and lets it through
// at once (an oplock answers only through an overlapped handle and a wait
// of its own): every length is asked for.
bool sys::watch(Handle) { return false; }
bool sys::unchanged_since_watch(Handle) { return false; }
void sys::unwatch(Handle) {}

}  // namespace os
