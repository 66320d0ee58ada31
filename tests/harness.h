// Helpers for tests that work on real files: a fresh scratch directory per
// test, whole-file reads and writes, and runs of a built program in it.
#pragma once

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
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;   // the signal that killed it
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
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

// Shows control bytes readably in a failure message.
std::string visible(const std::string& bytes);

// Turns every LF into CR LF.
std::string crlf(const std::string& text);
