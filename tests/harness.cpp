#include "harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string tmpl = (fs::temp_directory_path() / "zemtest.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

Scratch::~Scratch() {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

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
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool Scratch::has(const std::string& name) const {
  struct stat st;
  return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> Scratch::names() const {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir_))
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

void Scratch::make_read_only(const std::string& name) const {
  chmod(path(name).c_str(), 0444);
}

void Scratch::make_dir(const std::string& name) const {
  fs::create_directory(path(name));
}

InDir::InDir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

InDir::~InDir() { fs::current_path(old_); }

Outcome run_program(const std::string& exe, const std::string& dir,
                    const RunOptions& o) {
  Scratch side;
  std::string in_path = "/dev/null";
  if (o.input) {
    in_path = side.path("stdin");
    side.write("stdin", *o.input);
  }
  // A pipe, as no file-size limit applies to it.
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");

  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int err = open(side.path("stderr").c_str(), O_WRONLY | O_CREAT, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 ||
        dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    close(out[0]);
    close(out[1]);
    if (o.file_size_limit >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(o.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        _exit(127);
    }
    for (const auto& e : o.env)
      putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : o.args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  Outcome r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0)
    r.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (side.has("stderr"))
    r.err = side.read("stderr");
  if (WIFEXITED(ws))
    r.status = WEXITSTATUS(ws);
  else if (WIFSIGNALED(ws))
    r.signal = WTERMSIG(ws);
  return r;
}

std::string visible(const std::string& bytes) {
  std::string v;
  char hex[8];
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
