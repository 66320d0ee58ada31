// Helpers for end-to-end tests: runs of a built program in a scratch
// directory, and the console text as this system shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scratch.h"

struct Outcome {
  int status = -1;      // exit status, or -1 when killed
  int signal = 0;       // the signal that killed it
  bool killed = false;  // ended by kill_self() or SIGKILL
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

// Where standard output goes: into Outcome::out, through a pipe or a file
// (read once the program has ended), or somewhere that fails every write.
enum class Output { captured, file, full_disk, closed_pipe };

struct RunOptions {
  std::optional<std::string> input{};  // standard input; /dev/null if absent
  std::vector<std::string> env{};      // NAME=value added to the environment
  std::vector<std::string> args{};     // command-line arguments
  long file_size_limit = -1;           // RLIMIT_FSIZE in bytes, if set
  bool closed_standard = false;  // started with descriptors 0, 1, 2 closed
  int umask = -1;                // the umask it starts with, if set
  unsigned timeout = 0;          // seconds until SIGALRM ends it, if set
  Output output = Output::captured;
};

// Runs exe in dir and waits for it.
Outcome run_program(const std::string& exe, const std::string& dir,
                    const RunOptions& o = {});

// A run of exe in dir whose standard output is a pipe that its reader
// stopped reading, as `zemdump ... | more` at a page: started, read until
// it has written until (or anything, when until is empty), then left
// blocked on a full pipe, or waiting on a standard input that never
// comes, until the end of scope, when it is killed.
class Paused {
 public:
  Paused(const std::string& exe, const std::string& dir,
         const std::vector<std::string>& args, const std::string& until = "");
  ~Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  // Whether it started and wrote until before it stopped.
  bool wrote() const { return wrote_; }

 private:
  void* process_ = nullptr;  // the system's own handle or process id
  long out_ = -1;            // the end of its output the reader stopped
  long in_ = -1;             // the end of its input nobody writes
  bool wrote_ = false;
};

// --- What differs between systems (harness_posix.cpp, harness_win.cpp) ---

// Whether RunOptions::output can be other than captured here.
bool output_faults();

// Whether RunOptions::file_size_limit can be set here.
bool file_size_limits();

// Whether console text shows each line feed as CR LF.
bool console_uses_crlf();

// The signals beside SIGTERM whose default action ends a program, as an
// operator or the system sends them; none where console events take
// their place (Windows).
std::vector<int> ending_signals();

// The word the programs' own messages use for a directory ("folder" on
// Windows).
std::string directory_word();

// What the system says, in the programs' reasons on standard error, of a
// file that is not there, and of one it denies.
std::string missing_words();
std::string denied_words();
// What it says of a name that a rename finds taken.
std::string taken_words();
// What it says of a write to a full disk.
std::string full_words();

// Whether the programs take "/?" as a request for their help, as the
// programs of Windows do.
bool slash_asks_help();

// The signals a fault of a program raises (SIGSEGV and its kin), which
// another process may send as well; none on Windows.
std::vector<int> fault_signals();

// A path the build system gave, as the tests' own system names it.
std::string host_path(const std::string& path);

// --- The same everywhere ---------------------------------------------------

// text in this system's words: the programs' own messages say folder for
// directory on Windows.
std::string in_words(const std::string& text);

// The words of the platform's own reason for the error e (errno), as a
// call made to fail by ZEMTEST_FAULT gives it on every system (EIO).
std::string error_words(int e);

// The line "name: why" that a program writes on standard error, in this
// system's words (in_words), with its line end.
std::string reason_line(const std::string& name, const std::string& why);

// The console text a program prints for text, as this system shows it:
// in its words (in_words), with its line ends.
std::string console(const std::string& text);
