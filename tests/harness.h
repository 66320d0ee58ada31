// Helpers for tests that work on real files: a fresh scratch directory per
// test, whole-file reads and writes, and runs of a built program in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A fresh empty directory, removed with all it holds at the end of scope.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool has(const std::string& name) const;
  // The names present, sorted.
  std::vector<std::string> names() const;
  void make_read_only(const std::string& name) const;
  void make_dir(const std::string& name) const;
  void set_length(const std::string& name, std::uintmax_t n) const;

 private:
  std::string dir_;
};

// Makes the test's current directory dir for its lifetime.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();

 private:
  std::string old_;
};

struct Outcome {
  int status = -1;      // exit status, or -1 when killed
  int signal = 0;       // the signal that killed it
  bool killed = false;  // ended by kill_self() or SIGKILL
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

struct RunOptions {
  std::optional<std::string> input{};  // standard input; /dev/null if absent
  std::vector<std::string> env{};      // NAME=value added to the environment
  std::vector<std::string> args{};     // command-line arguments
  long file_size_limit = -1;           // RLIMIT_FSIZE in bytes, if set
};

// Runs exe in dir and waits for it.
Outcome run_program(const std::string& exe, const std::string& dir,
                    const RunOptions& o = {});

// --- What differs between systems (harness_posix.cpp, harness_win.cpp) ---

// Makes a symbolic link; false where the system or its user cannot.
bool make_symlink(const std::string& target, const std::string& link);

// Makes a file read-only as the system has it (the owner's write bit, or
// the read-only attribute), or writable again.
void set_read_only(const std::string& path, bool on);

// Whether RunOptions::file_size_limit can be set here.
bool file_size_limits();

// Whether names differing in case only are different names.
bool names_match_case();

// Whether console text shows each line feed as CR LF.
bool console_uses_crlf();

// A path the build system gave, as the tests' own system names it.
std::string host_path(const std::string& path);

// --- The same everywhere ---------------------------------------------------

// The console text a program prints for text, as this system shows it.
std::string console(const std::string& text);

// Shows control bytes readably in a failure message.
std::string visible(const std::string& bytes);

// Turns every LF into CR LF.
std::string crlf(const std::string& text);
