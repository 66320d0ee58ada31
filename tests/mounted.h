// Filesystems made in images and mounted for real (Linux, as root): FAT32
// through fusefat, exFAT through exfat-fuse, NTFS through ntfs-3g, ext4
// through a loop device.
#pragma once

#include <string>

#include "scratch.h"

// A filesystem of kind ("fat", "exfat", "ntfs", "ext4" or "tmpfs") and mib MiB,
// made in an image in images and mounted on the directory dir (made if
// missing), unmounted again at the end of scope.
class Mounted {
 public:
  Mounted(const Scratch& images, const std::string& dir,
          const std::string& kind, int mib);
  // On the directory kind in s, its image beside it.
  Mounted(const Scratch& s, const std::string& kind, int mib)
      : Mounted(s, s.path(kind), kind, mib) {}
  ~Mounted();
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

 private:
  bool attach();

  std::string image_, dir_, loop_;
  bool ok_ = false;
};

// Why this machine cannot mount (not root, a container without the right
// to, a tool missing), or "" when a FUSE and a loop mount both work.
std::string cannot_mount_here();
