// Filesystems mounted from images: POSIX, through the host's tools.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "mounted.h"

namespace {

namespace fs = std::filesystem;

// The command's own output is discarded, so a failing tool shows only as false: std::system gives
// 0 only when the shell ran and the command exited with 0.
bool sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Why filesystems cannot be mounted here, or "" when the tools are there.
std::string cannot_mount() {
  if (geteuid() != 0)
    return "mounting needs root";
  if (!fs::exists("/dev/fuse"))
    return "no /dev/fuse";
  for (const char* tool :
       {"mkfs.vfat", "fusefat", "mkfs.exfat", "mount.exfat-fuse", "mkntfs",
        "ntfs-3g", "mkfs.ext4", "losetup", "fusermount"})
    if (!sh(std::string("command -v ") + tool))
      return std::string(tool) + " is not installed";
  return "";
}

}  // namespace

Mounted::Mounted(const Scratch& images, const std::string& dir,
                 const std::string& kind, int mib)
    : image_(images.path(kind + ".img")), dir_(dir) {
  // A directory already there is no error. One that cannot be made is not reported here but shows
  // as a failed mount, in ok_.
  std::error_code ec;
  fs::create_directory(dir_, ec);
  // This sets the size of the filesystem: the mkfs tools below are given no size and fill the file
  // they find.
  sh("truncate -s " + std::to_string(mib) + "M " + image_);
  if (kind == "tmpfs")
    // Memory, with no image and no blocks kept back: its free space is
    // exactly what a file may take.
    ok_ =
        sh("mount -t tmpfs -o size=" + std::to_string(mib) + "m tmpfs " + dir_);
  else if (kind == "fat")
    ok_ = sh("mkfs.vfat -F 32 " + image_) &&
          sh("fusefat -o rw+ " + image_ + " " + dir_);
  else if (kind == "exfat")
    ok_ = sh("mkfs.exfat " + image_) && attach() &&
          sh("mount.exfat-fuse " + loop_ + " " + dir_);
  else if (kind == "ntfs")
    ok_ = sh("mkntfs -F -Q " + image_) && sh("ntfs-3g " + image_ + " " + dir_);
  else
    ok_ = sh("mkfs.ext4 -q " + image_) &&
          sh("mount -o loop " + image_ + " " + dir_);
}

// Tries the FUSE way first and falls back to umount for the kernel's mounts. The loop device goes
// last, since it stays busy while a filesystem on it is mounted.
Mounted::~Mounted() {
  if (!sh("fusermount -u " + dir_))
    sh("umount " + dir_);
  if (!loop_.empty())
    sh("losetup -d " + loop_);
}

// Sets loop_ even when the mount that follows fails, so that the destructor still detaches the
// device. The newline losetup prints must go, or it would split the commands built from loop_.
bool Mounted::attach() {
  std::FILE* p = popen(("losetup -f --show " + image_).c_str(), "r");
  if (p == nullptr)
    return false;
  char buf[64] = {};
  bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  loop_ = buf;
  while (!loop_.empty() && loop_.back() == '\n')
    loop_.pop_back();
  return got && !loop_.empty();
}

std::string cannot_mount_here() {
  std::string why = cannot_mount();
  if (!why.empty())
    return why;
  Scratch s;
  for (const char* kind : {"fat", "ext4"}) {
    // Unmounted at the end of each round, before s goes out of scope.
    Mounted m(s, kind, 33);
    if (!m.ok())
      return std::string("this machine cannot mount ") + kind + " images";
  }
  return "";
}
