// Filesystems mounted from images: Windows, which mounts none for a test.
#include "mounted.h"

// No image is made or mounted: the tests that need one skip with the
// reason below.
Mounted::Mounted(const Scratch&, const std::string& dir, const std::string&,
                 int)
    : dir_(dir) {}

Mounted::~Mounted() {}

bool Mounted::attach() { return false; }

std::string cannot_mount_here() {
  return "no filesystem image is mounted on this system: its tools "
         "(losetup, FUSE) are Linux's";
}
