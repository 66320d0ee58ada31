// What the scratch helpers do differently on each system: POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include "scratch.h"

bool make_symlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

void set_read_only(const std::string& path, bool on) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return;
  mode_t write = S_IWUSR | S_IWGRP | S_IWOTH;
  chmod(path.c_str(), on ? st.st_mode & ~write : st.st_mode | S_IRWXU);
}

bool names_match_case() { return true; }
