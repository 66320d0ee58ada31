/*
 * Ends the calling process by SIGKILL, which no handler can catch, and resizes files from a forked
 * child, so that the change comes from another process. The child reports through its exit status,
 * 0 for success, and the parent waits for it.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "kill.h"

void kill_self() {
  raise(SIGKILL);
  std::abort();
}

static bool resize(int fd, std::uint64_t n) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (n <= size)
    return ftruncate(fd, static_cast<off_t>(n)) == 0;
  char buf[4096];
  // Growing 100 bytes to 250 copies 100 from offset 0, then 50 from offset 100. An empty file has
  // nothing to copy and fails.
  for (std::uint64_t from = 0; size < n;) {
    std::uint64_t want = n - size < sizeof buf ? n - size : sizeof buf;
    ssize_t got = pread(fd, buf, want, static_cast<off_t>(from));
    if (got <= 0 || pwrite(fd, buf, static_cast<std::size_t>(got),
                           static_cast<off_t>(size)) != got)
      return false;
    from += static_cast<std::uint64_t>(got);
    size += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The child does only what is safe after a fork of a process that may have
// threads.
bool resize_elsewhere(const char* path, std::uint64_t n) {
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    int fd = open(path, O_RDWR);
    // _exit leaves the parent's copied output buffers and exit handlers alone.
    _exit(fd >= 0 && resize(fd, n) && close(fd) == 0 ? 0 : 1);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
