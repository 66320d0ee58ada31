/*
 * Gives each test a directory of its own under the system's temporary one and the means to fill
 * and inspect it by bare file names. The constructor picks the directory, the methods join names
 * to it, and the destructor removes the tree through set_read_only and remove_entry, which differ
 * by system. The mode and current-directory guards undo their change when destroyed, so they must
 * end before the Scratch they act on.
 */
#include "scratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

Scratch::Scratch() {
  static std::random_device seed;
  static std::mt19937_64 random(seed());
  for (int tries = 0; tries < 100; tries++) {
    fs::path p = fs::temp_directory_path() /
                 ("zemtest." + std::to_string(random() % 100000000));
    // False means the name is already taken, so another draw is made and no two runs share a
    // directory; other failures throw.
    if (fs::create_directory(p)) {
      dir_ = p.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

// Each name removed itself, links never followed, so that a link in the
// directory leads the removal nowhere else (and a link that the system
// hides, as Wine hides a host's links, cannot stop it).
static void remove_tree(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    names.push_back(it->path());
  // The names were gathered first, so nothing is deleted under a live iterator.
  for (const fs::path& p : names) {
    set_read_only(p.string(), false);
    // A refusal usually means a directory, which is emptied by recursion and then removed below.
    if (!remove_entry(p.string()))
      remove_tree(p);
  }
  fs::remove(dir, ec);
}

Scratch::~Scratch() { remove_tree(dir_); }

void Scratch::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush())
    throw std::runtime_error("cannot write " + name);
}

std::string Scratch::read(const std::string& name) const {
  std::ifstream f(path(name), std::ios::binary);
  if (!f)
    return "<absent>";
  // In blocks: the tests read user files of up to 64 MiB.
  std::string bytes;
  char block[1 << 16];
  // The last, short block fails the read yet has bytes to keep: 70000 bytes come as 65536, then
  // 4464, then 0, which ends the loop.
  while (f.read(block, sizeof block) || f.gcount() > 0)
    bytes.append(block, static_cast<std::size_t>(f.gcount()));
  return bytes;
}

bool Scratch::has(const std::string& name) const {
  std::error_code ec;
  // The link itself is asked about, so one that leads nowhere still counts as present.
  return fs::exists(fs::symlink_status(path(name), ec));
}

std::vector<std::string> Scratch::names() const {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir_))
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

void Scratch::make_read_only(const std::string& name) const {
  fs::permissions(
      path(name),
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
}

void Scratch::set_length(const std::string& name, std::uintmax_t n) const {
  fs::resize_file(path(name), n);
}

void Scratch::make_dir(const std::string& name) const {
  fs::create_directory(path(name));
}

DirectoryMode::DirectoryMode(const std::string& dir, int mode) : dir_(dir) {
  fs::permissions(dir_, static_cast<fs::perms>(mode));
}

DirectoryMode::~DirectoryMode() {
  std::error_code ec;
  // Adds bits only, so 0300 becomes 0700; errors are dropped because a destructor must not throw.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
}

InDir::InDir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

InDir::~InDir() { fs::current_path(old_); }

std::string visible(const std::string& bytes) {
  std::string v;
  char hex[8];
  // Unsigned, so that byte 0xe9 prints as \xe9 and not as a sign-extended negative number.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      v += "\\n\n";
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      v += hex;
    } else {
      v += static_cast<char>(c);
    }
  }
  return v;
}

std::string crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n')
      s += '\r';
    s += c;
  }
  return s;
}
