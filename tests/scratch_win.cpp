// What the scratch helpers do differently on each system: Windows.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scratch.h"

// The name of path on the host system when the tests run under Wine, or
// "" on Windows itself.
static std::string host_path(const std::string& path) {
  using Name = char*(CDECL*)(const WCHAR*);
  auto name = reinterpret_cast<Name>(reinterpret_cast<void*>(GetProcAddress(
      GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (name == nullptr ||
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0)
    return "";
  char* host = name(wide);
  if (host == nullptr)
    return "";
  std::string s = host;
  HeapFree(GetProcessHeap(), 0, host);
  return s;
}

static bool absolute(const std::string& path) {
  return path.size() > 1 && (path[1] == ':' || path[0] == '\\');
}

// A call of the host's own, by number (x86-64 Linux), for links Wine
// neither makes nor shows.
static std::intptr_t host_syscall(std::intptr_t number, std::intptr_t a,
                                  std::intptr_t b, std::intptr_t c) {
#if defined(__x86_64__)
  std::intptr_t result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "0"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
#else
  (void)number;
  (void)a;
  (void)b;
  (void)c;
  return -1;
#endif
}

static long host_call(long number, const char* a, const char* b) {
  return static_cast<long>(host_syscall(number,
                                        reinterpret_cast<std::intptr_t>(a),
                                        reinterpret_cast<std::intptr_t>(b), 0));
}

static bool host_symlink(const std::string& target, const std::string& link) {
  std::string to = absolute(target) ? host_path(target) : target;
  for (char& c : to)
    if (c == '\\')
      c = '/';
  std::string at = host_path(link);
  const long kSymlink = 88;
  return !to.empty() && !at.empty() &&
         host_call(kSymlink, to.c_str(), at.c_str()) == 0;
}

bool hides_links() { return !host_path(".").empty(); }

// The host's directory, with the leaf appended as it is: Wine would take
// a new name for the file that has it in other letters.
bool rename_exactly(const std::string& from, const std::string& leaf) {
  const std::size_t cut = from.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? "." : from.substr(0, cut);
  const std::string host_from = host_path(from), host_dir = host_path(dir);
  const long kRename = 82;
  return !host_from.empty() && !host_dir.empty() &&
         host_call(kRename, host_from.c_str(),
                   (host_dir + "/" + leaf).c_str()) == 0;
}

// Under Wine a name is asked of the host: Wine shows a link as the file it
// leads to, and hides one that leads nowhere. The host's struct stat
// (x86-64 Linux): the device at 0, the inode at 8, the mode at 24, the
// size at 48, 144 bytes in all.
static bool host_stat(const std::string& host, bool follow, FileInfo* f) {
  alignas(8) unsigned char st[144];
  const long kStat = 4, kLstat = 6;
  if (host_syscall(follow ? kStat : kLstat,
                   reinterpret_cast<std::intptr_t>(host.c_str()),
                   reinterpret_cast<std::intptr_t>(st), 0) != 0)
    return false;
  std::uint32_t mode;
  std::int64_t size;
  std::memcpy(&f->volume, st, 8);
  std::memcpy(&f->index, st + 8, 8);
  std::memcpy(&mode, st + 24, 4);
  std::memcpy(&size, st + 48, 8);
  const std::uint32_t kFormat = 0170000, kRegular = 0100000, kLink = 0120000;
  if (!follow) {
    f->link = (mode & kFormat) == kLink;
    return true;
  }
  f->regular = (mode & kFormat) == kRegular;
  f->size = static_cast<std::uintmax_t>(size);
  return true;
}

FileInfo file_info(const std::string& path) {
  FileInfo f;
  const std::string host = host_path(path);
  if (!host.empty()) {
    f.named = host_stat(host, false, &f);
    f.reached = f.named && host_stat(host, true, &f);
    return f;
  }
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    return f;
  f.named = true;
  f.link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HANDLE h = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE)
    return f;
  if (GetFileInformationByHandle(h, &info)) {
    f.reached = true;
    f.regular = GetFileType(h) == FILE_TYPE_DISK &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    f.size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    f.volume = info.dwVolumeSerialNumber;
    f.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  CloseHandle(h);
  return f;
}

// Not a handle of Wine's, which the run would meet: with one held (no
// access asked, every sharing given) a replacing rename onto the file is
// refused ("Can't write ACTIONS.ZEM!!" after "y", once the programs'
// retries have waited their 5 seconds), and a file deleted keeps its name
// until the last handle closes. A descriptor of the host's own, O_PATH,
// is one the wineserver never sees, and it keeps the inode, which is
// Wine's file index, from passing to a file the run makes. On Windows
// itself nothing is held: an NTFS file index counts the reuses of its
// record, so a new file never takes a deleted one's.
Pin::Pin(const std::string& path) {
  const std::string host = host_path(path);
  const long kOpen = 2, kPath = 010000000, kCloseOnExec = 02000000;
  if (!host.empty())
    handle_ = static_cast<long>(
        host_syscall(kOpen, reinterpret_cast<std::intptr_t>(host.c_str()),
                     kPath | kCloseOnExec, 0));
}

Pin::~Pin() {
  const long kClose = 3;
  if (handle_ >= 0)
    (void)host_syscall(kClose, handle_, 0, 0);
}

// Wine's drives are the links in its prefix's dosdevices folder, and its
// DefineDosDevice reports success without making a drive.
// A letter Wine's GetLogicalDrives does not yet show may be taken by a
// link made a moment ago: the next one is tried.
MappedDrive::MappedDrive(const std::string& dir) {
  DWORD used = GetLogicalDrives();
  const char* prefix = std::getenv("WINEPREFIX");
  const std::string target = host_path(dir);
  for (char letter = 'M'; letter <= 'Y' && path_.empty(); letter++) {
    if ((used & (1u << (letter - 'A'))) != 0)
      continue;
    const std::string drive = std::string(1, letter) + ":";
    bool mapped;
    if (!target.empty()) {
      if (prefix == nullptr)
        return;
      link_ = std::string(prefix) + "/dosdevices/" +
              static_cast<char>(letter - 'A' + 'a') + ":";
      const long kSymlink = 88;
      mapped = host_call(kSymlink, target.c_str(), link_.c_str()) == 0;
      if (!mapped)
        link_.clear();
    } else {
      mapped = DefineDosDeviceA(0, drive.c_str(), dir.c_str()) != 0;
    }
    if (mapped)
      path_ = drive + "\\";
  }
}

MappedDrive::~MappedDrive() {
  if (path_.empty())
    return;
  const long kUnlink = 87;
  if (!link_.empty())
    (void)host_call(kUnlink, link_.c_str(), nullptr);
  else
    (void)DefineDosDeviceA(DDD_REMOVE_DEFINITION, path_.substr(0, 2).c_str(),
                           nullptr);
}

bool remove_entry(const std::string& path) {
  std::string host = host_path(path);
  const long kUnlink = 87;
  if (!host.empty())
    return host_call(kUnlink, host.c_str(), nullptr) == 0;
  return DeleteFileA(path.c_str()) != 0 ||
         ((GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
          RemoveDirectoryA(path.c_str()) != 0);
}

// Wine's CreateSymbolicLink reports success and makes nothing, so under
// Wine the link is made as the host makes it, by its own symlink call on
// the names Wine maps the paths to: the link an operator's Linux tools
// would leave in a folder that a Windows build then meets. On Windows
// itself, CreateSymbolicLink, where the account may.
std::string unlookable_name() { return "A<B"; }

// Windows has no exchange of two names in one step.
bool exchange_names(const std::string&, const std::string&) { return false; }

bool make_symlink(const std::string& target, const std::string& link) {
  if (!host_path(link).empty())
    return host_symlink(target, link);
  std::string seen = target;
  std::size_t slash = link.find_last_of("/\\");
  if (!absolute(target) && slash != std::string::npos)
    seen = link.substr(0, slash + 1) + target;
  DWORD a = GetFileAttributesA(seen.c_str());
  DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
    flags |= 0x1;  // SYMBOLIC_LINK_FLAG_DIRECTORY
  return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != 0 &&
         (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

void set_read_only(const std::string& path, bool on) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    return;
  a = on ? a | FILE_ATTRIBUTE_READONLY : a & ~FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path.c_str(), a);
}

ByteLock::ByteLock(const std::string& path, std::uint64_t offset)
    : offset_(offset) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  held_ = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     1, 0, &at) != 0;
}

ByteLock::~ByteLock() {
  if (handle_ == -1)
    return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (held_) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset_);
    at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    UnlockFileEx(h, 0, 1, 0, &at);
  }
  CloseHandle(h);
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

bool give_acl(const std::string&, bool) { return false; }

int file_mode(const std::string&) { return -1; }

bool give_away(const std::string&, int) { return false; }

bool given_away(const std::string&) { return false; }

std::string owner_of(const std::string&) { return ""; }

std::string file_times(const std::string&) { return ""; }

bool watches_writers() { return false; }

// Windows keeps no such flags beside the read-only attribute.
InodeFlags::InodeFlags(const std::string& path, int add)
    : path_(path), ok_(add == none) {}
InodeFlags::~InodeFlags() {}
