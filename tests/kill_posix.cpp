#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kill.h"

void kill_self() {
  raise(SIGKILL);
  std::abort();
}

// The child does only what is safe after a fork of a process that may have
// threads.
bool set_length_elsewhere(const char* path, std::uint64_t n) {
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    int fd = open(path, O_WRONLY);
    _exit(fd >= 0 && ftruncate(fd, static_cast<off_t>(n)) == 0 &&
                  close(fd) == 0
              ? 0
              : 1);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
